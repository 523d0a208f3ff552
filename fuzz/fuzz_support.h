#pragma once
// What the harnesses share: a property check that ends the run as a crash (so libFuzzer keeps the
// input), and one scratch directory per process for harnesses whose code under test reads files.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#define KC_FUZZ_CHECK(condition)                                                                   \
    ((condition) ? void() : kcfuzz::fail(#condition, __FILE__, __LINE__))

namespace kcfuzz {

[[noreturn]] inline void fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
    std::abort();
}

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Made once, in memory when /dev/shm allows it (every input is written there), and removed when
// the run ends normally. A crashing run leaves it behind; it holds only the last input.
inline const QString& scratchDirectory() {
    // Plain characters, so that the removal at exit does not depend on the order in which
    // static objects are destroyed.
    static char made[4096];
    static const QString path = [] {
        std::string base = "/dev/shm";
        if (::access(base.c_str(), W_OK) != 0) {
            const char* tmp = std::getenv("TMPDIR");
            base = tmp && *tmp ? tmp : "/tmp";
        }
        std::snprintf(made, sizeof made, "%s/kc-fuzz-XXXXXX", base.c_str());
        if (!::mkdtemp(made)) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] { QDir(QString::fromLocal8Bit(made)).removeRecursively(); });
        return QString::fromLocal8Bit(made);
    }();
    return path;
}

// Replaces the file's content; the directories on the way must exist.
inline void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

} // namespace kcfuzz
