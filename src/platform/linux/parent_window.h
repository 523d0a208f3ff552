#pragma once
// The window that a desktop portal's dialog belongs to, named as the portal wants it (its
// "parent window" identifier): "x11:<XID in hex>" for a window of an X server, and
// "wayland:<handle>" for a Wayland toplevel that the compositor exported for the dialog. The
// desktop then shows its dialog attached to that window, modal for it.

#include <QString>
#include <memory>

class QWindow;

namespace platform::portal {

class ParentWindow {
  public:
    // The identifier of the window as it is shown now. Empty for no window, a hidden one, a
    // toolkit drawing elsewhere (offscreen), or a compositor that exports no toplevels: the
    // dialog then stands on its own.
    explicit ParentWindow(QWindow* window);
    ~ParentWindow();
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    // Good while this object lives: the compositor revokes an exported handle when it ends, so
    // keep it until the dialog has answered.
    const QString& identifier() const { return identifier_; }

  private:
    struct Export;
    std::unique_ptr<Export> export_;
    QString identifier_;
};

} // namespace platform::portal
