#pragma once
// What the setup window and the tray entry say, as a function of one value: the launcher's
// subsystems fill a StatusModel, and the window shows the StatusView made from it.

#include "platform/permissions.h"
#include "platform/ui/view.h"

#include <QString>

struct StatusModel {
    // A preview shows a state without asking for anything.
    bool preview = false;
    bool installed = false;
    bool paired = false;
    bool installing = false;
    // A pairing run is linking this computer.
    bool linking = false;
    // The probe has answered; the two permissions below are its answers.
    bool checked = false;
    bool screenAllowed = false;
    bool controlAllowed = false;
    // The receiver runs and tells that it is connected.
    bool online = false;
    // What this desktop can grant and remember.
    platform::permissions::ConsentLimit consentLimit = platform::permissions::ConsentLimit::None;
    // Another user owns the state folder, or others can write to it.
    bool stateFolderRefused = false;
    // The catalog key of what the desktop's dialog said to the last request; empty for nothing
    // to tell.
    QString requestOutcomeKey;
    // The catalog key of the receiver's failure to start; empty while it starts.
    QString runtimeErrorKey;
    // The folder that no file manager could show; empty for none.
    QString unrevealedFolder;

    bool ready() const { return checked && screenAllowed && controlAllowed && online; }
};

struct StatusView {
    using NamedColor = platform::ui::NamedColor;
    QString title;
    NamedColor titleColor = NamedColor::Label;
    QString windowTitle;
    QString screenLine;
    NamedColor screenColor = NamedColor::SecondaryLabel;
    QString controlLine;
    NamedColor controlColor = NamedColor::SecondaryLabel;
    QString help;
    QString receiverLine;
    QString setupTitle;
    // The buttons offered; the control button is not shown at all where the desktop has no
    // control to give.
    bool screenOffered = false;
    bool controlOffered = false;
    bool controlShown = true;
    bool setupOffered = false;
    // The indicator beside "Connecting to your account…" turns.
    bool linking = false;
    QString statusItemToolTip;
};

// The texts in the active language.
StatusView statusView(const StatusModel& model);

// The tray entry's tooltip alone, as statusView gives it.
QString statusItemToolTip(const StatusModel& model);

// "Kestrova Connect — <text>", as the window title and the tray's tooltip put it.
QString withAppName(const QString& text);
