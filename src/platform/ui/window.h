#pragma once
// The setup window: titled and closable, not resizable, never destroyed by closing.

#include "platform/ui/view.h"

#include <QString>
#include <functional>
#include <memory>

namespace platform::ui {

class Window {
  public:
    Window(double contentWidth, double contentHeight, const QString& title);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    View contentView() const;
    void setContentSize(double width, double height);
    double contentWidth() const;
    double contentHeight() const;

    void setTitle(const QString& title);
    QString title() const;

    // Controls created in the content view, in stacking order; the window owns them.
    Label* addLabel(const QString& text, double pointSize);
    Button* addButton(const QString& title, double pointSize);
    PopUpButton* addPopUpButton(double pointSize);
    ImageView* addImageView();
    // Stopped, and so hidden, until it is started.
    ProgressIndicator* addProgressIndicator();

    // Tells screen readers the message once, as a notification of this window, while the user
    // stays where they are. Nothing is drawn.
    void announce(const QString& message);
    QString lastAnnouncement() const;

    // Runs the work once, at the turn of the event loop after the window has drawn itself for
    // the first time; at the next turn when the window is not shown, and after a second at the
    // latest when the desktop does not draw it.
    void afterFirstFrame(std::function<void()> work);

    void center();
    void makeKeyAndOrderFront();
    void orderOut();
    bool isVisible() const;

    // Called when the user closes the window with its close button (not by orderOut).
    void setWillCloseHandler(std::function<void()> handler);
    // Closes the window as the close button would (tests).
    void performClose();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Activates this application, ignoring other applications.
void activateApplication();

} // namespace platform::ui
