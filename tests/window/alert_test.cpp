// Alerts: their preparation for the writing direction, and the presenter that answers them in
// tests.

#include "platform/ui/alert.h"
#include "support/fakes.h"
#include "window/alerts.h"
#include "window/setup_window_fixture.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace {

class AlertTest : public SetupWindowTest {};

void fill(platform::ui::Alert& alert) {
    // The texts are looked up here, so the locale has to be configured before this runs; an alert
    // filled earlier keeps the earlier language.
    alert.setMessageText(KCText(u"pair.confirm_title"_qs));
    alert.setInformativeText(KCText(u"pair.confirm_body"_qs));
    alert.addButton(KCText(u"action.connect"_qs));
    alert.addButton(KCText(u"action.cancel"_qs));
}

TEST_F(AlertTest, PreparedAlertFollowsTheWritingDirection) {
    useShortCatalogs({u"de"_qs, u"ar"_qs, u"he"_qs});
    app = std::make_unique<ConnectApp>();
    // The left-to-right language stands between two right-to-left ones, so a direction that stuck
    // after the first switch would fail in the second or third case.
    const QList<QPair<QString, bool>> cases = {
        {u"ar"_qs, true}, {u"de"_qs, false}, {u"he"_qs, true}};
    for (const auto& [code, rightToLeft] : cases) {
        SCOPED_TRACE(code.toStdString());
        KCConfigureLocale(code);
        platform::ui::Alert alert;
        fill(alert);
        app->prepareAlert(alert);
        int textFields = 0;
        // The whole tree below the content view is checked, so one label or button left in the
        // other direction is enough to fail.
        const QList<platform::ui::View> views = viewTree(alert.contentView());
        for (const platform::ui::View& view : views) {
            EXPECT_EQ(view.isRightToLeft(), rightToLeft);
            if (view.isTextField()) {
                ++textFields;
                EXPECT_EQ(view.isTextAlignedRight(), rightToLeft);
            }
        }
        // The message and the informative text at least; the buttons are no text fields.
        EXPECT_GE(textFields, 2);
        // Beyond the text fields there must be more than two further views, which the two buttons
        // alone would not satisfy. With two text fields the tree needs at least five views.
        EXPECT_GT(views.size(), textFields + 2);
    }
}

TEST_F(AlertTest, InstalledPresenterAnswersThePreparedAlert) {
    QStringList seenTitles;
    QString seenMessage;
    bool seenMirrored = false;
    // The presenter stands in for the user: it notes what the alert holds at the moment it is
    // presented and answers with the second button. The first button's code is 1000, so the
    // expected answer below is 1001.
    FakeAlertPresenter presenter([&](platform::ui::Alert& alert) {
        seenTitles = alert.buttonTitles();
        seenMessage = alert.messageText();
        seenMirrored = alert.contentView().isRightToLeft();
        return platform::ui::Alert::firstButtonReturn + 1;
    });
    useShortCatalogs({u"ar"_qs}, {{u"action.connect"_qs, u"connect"_qs},
                                  {u"action.cancel"_qs, u"cancel"_qs},
                                  {u"pair.confirm_title"_qs, u"link?"_qs}});
    // The locale comes before `fill`, which reads the catalog, and before `prepareAlert`, whose
    // mirroring the presenter then observes.
    KCConfigureLocale(u"ar"_qs);
    app = std::make_unique<ConnectApp>();
    platform::ui::Alert alert;
    fill(alert);
    app->prepareAlert(alert);
    EXPECT_EQ(platform::ui::alertPresenter().present(alert), 1001);
    EXPECT_EQ(seenTitles, QStringList({u"connect"_qs, u"cancel"_qs}));
    EXPECT_EQ(seenMessage, u"link?"_qs);
    EXPECT_TRUE(seenMirrored);
}

} // namespace

namespace {

// An alert of the launcher is titled with the application's name, shows its icon, and sets its
// message above the informative text as a heading.
TEST_F(AlertTest, TitledWithTheApplicationsNameWithItsIcon) {
    // The window icon belongs to the whole application, so it is kept here and put back at the end
    // for the tests that follow in this process.
    const QIcon saved = QApplication::windowIcon();
    QApplication::setWindowIcon(
        QIcon(QStringLiteral(KC_BUNDLE_DIR "/Contents/Resources/Icons/AppIcon-128.png")));
    app = std::make_unique<ConnectApp>();
    QString title;
    bool icon = false;
    FakeAlertPresenter presenter([&](platform::ui::Alert& alert) {
        title = alert.title();
        icon = alert.showsIcon();
        return platform::ui::Alert::firstButtonReturn;
    });
    // The alert is run through the helper rather than built here, so the title and the icon noted
    // by the presenter were not set by this test.
    runCatalogAlert(*app, u"pair.failure_title"_qs, u"pair.failure_body"_qs, {u"action.ok"_qs});
    EXPECT_EQ(title, u"Kestrova Connect"_qs);
    EXPECT_TRUE(icon);
    QApplication::setWindowIcon(saved);
}

// The keyboard answers a real modal alert: Return takes the first (default) button, Escape the
// one that declines; an alert of one button takes it either way.
TEST_F(AlertTest, ReturnConfirmsAndEscapeDeclines) {
    app = std::make_unique<ConnectApp>();
    struct Case {
        Qt::Key key;
        int buttons;
        int answer;
    };
    // The answers count from 1000 in the order the buttons were added. Escape therefore gives 1001
    // with two buttons but 1000 with one, where the only button is also the declining one.
    const Case cases[] = {
        {Qt::Key_Return, 2, 1000}, {Qt::Key_Escape, 2, 1001}, {Qt::Key_Escape, 1, 1000}};
    for (const Case& test : cases) {
        platform::ui::Alert alert;
        alert.setMessageText(u"message"_qs);
        alert.addButton(u"first"_qs);
        if (test.buttons == 2)
            alert.addButton(u"second"_qs);
        // `runModal` blocks until the alert is answered, so the key press has to be queued first.
        // The zero timer fires once the alert's own event loop runs, when the alert is the active
        // modal widget.
        QTimer::singleShot(0, [key = test.key] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_TRUE(modal);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            // The key goes to the widget with the focus, as a real key press would, or to the
            // alert itself if nothing in it has the focus.
            QApplication::sendEvent(modal->focusWidget() ? modal->focusWidget() : modal, &press);
        });
        EXPECT_EQ(alert.runModal(), test.answer) << test.key << " " << test.buttons;
    }
}

} // namespace
