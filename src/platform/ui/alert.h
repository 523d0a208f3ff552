#pragma once
// Modal alerts: a message, an informative text and buttons, the first being the default.

#include "platform/ui/view.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace platform::ui {

class Alert {
  public:
    static constexpr int firstButtonReturn = 1000;

    Alert();
    ~Alert();
    Alert(const Alert&) = delete;
    Alert& operator=(const Alert&) = delete;

    // The alert window's title: the application's name, as the desktop shows it.
    void setTitle(const QString& title);
    QString title() const;
    // The application's icon beside the texts; whether one is shown.
    bool showsIcon() const;
    void setMessageText(const QString& text);
    void setInformativeText(const QString& text);
    void addButton(const QString& title);
    QString messageText() const;
    QString informativeText() const;
    QStringList buttonTitles() const;

    View contentView() const;

    // Runs application-modal until answered; 1000 for the first button, 1001 for the second...
    int runModal();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Who answers the launcher's alerts: a person, through the modal alert, unless another presenter
// is installed (an Overridable<AlertPresenter>, which answers by itself).
class AlertPresenter {
  public:
    virtual ~AlertPresenter() = default;
    // Shows the prepared alert and returns its answer, as runModal does.
    virtual int present(Alert& alert) = 0;
};

AlertPresenter& alertPresenter();

} // namespace platform::ui
