#pragma once
// Links handed to the launcher on its command line may carry a pairing secret, and a command line
// is readable by every local user. So the bundle's executable moves every link into a sealed
// memory file that only the process it becomes inherits, and both processes overwrite the link's
// argument memory at once. Plain C++ and POSIX: the small executable uses it.

#include <string>
#include <vector>

namespace platform::link_channel {

// The launcher's own link scheme; arguments that begin with it and a colon are its links.
inline constexpr const char* linkScheme = "kestrova-connect";
inline constexpr const char* linkPrefix = "kestrova-connect:";
// Names the descriptor of the memory file, for the process that execs next.
inline constexpr const char* descriptorVariable = "KESTROVA_CONNECT_LINK_FD";

bool isLink(const char* argument);

// Moves the links among argv[1...] into a new sealed memory file, announced through the
// environment, and overwrites each link's argument in place with the bare prefix. When no memory
// file can be made, the arguments stay as they are. True when links were moved.
bool sendLinks(int argc, char** argv);

// The arguments as the launcher should see them: argv with every link restored from the memory
// file announced in the environment (when there is one, and it is one that sendLinks made). The
// variable and the descriptor are gone afterwards, and every link left in argv's own memory is
// overwritten with the bare prefix.
std::vector<std::string> receiveArguments(int argc, char** argv);

} // namespace platform::link_channel
