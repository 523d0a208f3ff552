#pragma once
// The launcher's log lines, caught while the object lives: standard error goes to a file that the
// test can read while the code under test goes on writing.

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>
#include <unistd.h>

class LogFile {
  public:
    LogFile() {
        file_.open();
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~LogFile() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    QByteArray text() const {
        QFile log(file_.fileName());
        log.open(QIODevice::ReadOnly);
        return log.readAll();
    }
    bool holds(const char* line) const { return text().contains(line); }

  private:
    QTemporaryFile file_;
    int saved_ = -1;
};
