#pragma once
// An X server for a test that needs one: Xvfb on a display of this process's own.

#include "support/wait.h"

#include <QFile>
#include <QProcess>
#include <QString>

class XServer {
  public:
    // Xvfb picks a display that no other server holds and names it on the descriptor it is given.
    XServer() {
        server_.start(u"Xvfb"_qs, {u"-displayfd"_qs, u"1"_qs, u"-nolisten"_qs, u"tcp"_qs,
                                   u"-screen"_qs, u"0"_qs, u"800x600x24"_qs});
        if (!server_.waitForStarted(busyMachineDeadline) ||
            !waitUntil([&] { return server_.canReadLine(); }, busyMachineDeadline))
            return;
        display_ = u':' + QString::fromLatin1(server_.readLine()).trimmed();
        ready_ = display_.size() > 1;
    }
    ~XServer() {
        server_.terminate();
        server_.waitForFinished(5000);
    }
    bool isReady() const { return ready_; }
    QString display() const { return display_; }

  private:
    QString display_;
    QProcess server_;
    bool ready_ = false;
};
