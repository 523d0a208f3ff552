// Links leave the command line at once and reach the application through a sealed memory file
// that only it inherits.

#include "platform/link_channel.h"

#include <QByteArray>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// An argument vector whose strings live in one block, as the kernel lays out a command line.
class ArgumentBlock {
  public:
    // Joins the strings with their terminators and notes where each begins: "ab" and "c" give the
    // offsets 0 and 3.
    explicit ArgumentBlock(const std::vector<std::string>& arguments) {
        for (const std::string& argument : arguments) {
            offsets_.push_back(block_.size());
            block_.append(argument.c_str(), argument.size() + 1);
        }
        // Pointers are taken only once the block is complete, since appending may move it and
        // leave earlier pointers dangling.
        for (size_t offset : offsets_)
            argv_.push_back(block_.data() + offset);
        // An argument vector ends with a null pointer that argc does not count, which is why argc
        // is taken from the offsets.
        argv_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(offsets_.size()); }
    char** argv() { return argv_.data(); }
    // The whole block, terminators included, so a search finds remains of a link wherever they
    // lie.
    const QByteArray& memory() const { return block_; }

  private:
    QByteArray block_;
    std::vector<size_t> offsets_;
    std::vector<char*> argv_;
};

const std::string secretLink = "kestrova-connect://pair?code=AB12-CD34&secret=s3cr3t-value-123456";

TEST(LinkChannel, LinksTravelOutsideTheCommandLineAndComeBackInPlace) {
    ::unsetenv(platform::link_channel::descriptorVariable);
    // Options and links are mixed, so the test also shows that each link returns to its own
    // position and that the option stays as it was.
    ArgumentBlock sender({"kestrova-connect", "--permissions", secretLink,
                          "kestrova-connect:", "kestrova-connect://permissions?step=screen"});
    platform::link_channel::sendLinks(sender.argc(), sender.argv());
    EXPECT_FALSE(sender.memory().contains("s3cr3t")) << "overwritten in place";
    EXPECT_FALSE(sender.memory().contains("step=screen"));
    // Has to stop the test on failure, as atoi must not be given a null pointer.
    ASSERT_NE(std::getenv(platform::link_channel::descriptorVariable), nullptr);
    const int fd = std::atoi(std::getenv(platform::link_channel::descriptorVariable));
    // A closed descriptor fails this as well: fcntl then returns -1, in which the tested bit is
    // set.
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "inherited by the program executed next";

    // The same memory, as the executed program finds it.
    ArgumentBlock receiver({"kestrova-connect-app", "--permissions", sender.argv()[2],
                            sender.argv()[3], sender.argv()[4]});
    const std::vector<std::string> arguments =
        platform::link_channel::receiveArguments(receiver.argc(), receiver.argv());
    EXPECT_EQ(arguments, (std::vector<std::string>{
                             "kestrova-connect-app", "--permissions", secretLink,
                             "kestrova-connect:", "kestrova-connect://permissions?step=screen"}));
    // The variable is gone after the reading, so programs started later do not inherit a number
    // that no longer means anything.
    EXPECT_EQ(std::getenv(platform::link_channel::descriptorVariable), nullptr);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the memory file is closed once read";
}

TEST(LinkChannel, ALinkGivenToTheApplicationDirectlyIsScrubbedToo) {
    ::unsetenv(platform::link_channel::descriptorVariable);
    ArgumentBlock direct({"kestrova-connect-app", secretLink});
    // The result holds copies, which stay whole while the argument memory they came from is
    // overwritten.
    const auto arguments = platform::link_channel::receiveArguments(direct.argc(), direct.argv());
    EXPECT_EQ(arguments, (std::vector<std::string>{"kestrova-connect-app", secretLink}));
    EXPECT_FALSE(direct.memory().contains("s3cr3t"));
}

TEST(LinkChannel, OnlyASealedMemoryFileIsTakenForLinksAndAnyAnnouncedOneIsClosed) {
    // The read end is announced as a descriptor that is open but no memory file; the write end
    // stays with the test.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    char name[] = "/tmp/kc-link-channel-XXXXXX";
    const int regular = ::mkstemp(name);
    ASSERT_GE(regular, 0);
    ::unlink(name);
    // 25 characters and the terminator. The content looks like a link, yet an ordinary file must
    // not be accepted for it.
    ASSERT_EQ(::write(regular, "kestrova-connect://forged\0", 26), 26);
    // After two open descriptors of the wrong kind come texts that are no usable number: trailing
    // letters, a negative value, standard input and nothing at all. In each round the argument has
    // to come back unchanged and the variable has to be gone.
    for (const std::string& announced :
         {std::to_string(ends[0]), std::to_string(regular), std::string("12x"), std::string("-1"),
          std::string("0"), std::string("")}) {
        ::setenv(platform::link_channel::descriptorVariable, announced.c_str(), 1);
        ArgumentBlock received({"kestrova-connect-app", "kestrova-connect:"});
        const auto arguments =
            platform::link_channel::receiveArguments(received.argc(), received.argv());
        EXPECT_EQ(arguments,
                  (std::vector<std::string>{"kestrova-connect-app", "kestrova-connect:"}))
            << announced;
        EXPECT_EQ(std::getenv(platform::link_channel::descriptorVariable), nullptr) << announced;
    }
    // A refused descriptor is closed as well: nothing announced as links reaches a child.
    EXPECT_EQ(::fcntl(ends[0], F_GETFD), -1);
    // Both descriptors were valid numbers of open files, so -1 here means that receiveArguments
    // closed them while refusing them.
    EXPECT_EQ(::fcntl(regular, F_GETFD), -1);
    ::close(ends[1]);
}

} // namespace
