#pragma once
// A built setup window for one test: a temporary home (so user defaults land there), the built
// bundle as the main bundle (its icon and catalogs), and the process-wide language put back
// afterwards. Catalog directories of the test's own texts can replace the shipped ones.

#include "launcher/connect_app.h"
#include "localization/catalog.h"
#include "localization/locale.h"
#include "platform/bundle.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "support/scoped_override.h"
#include "support/temp_home.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace platform::ui {
// Frames in failure messages.
inline void PrintTo(const Frame& frame, std::ostream* out) {
    *out << "(" << frame.x << ", " << frame.y << ", " << frame.width << ", " << frame.height << ")";
}
} // namespace platform::ui

// A named control of the controller, for tables of cases.
#define WINDOW_CONTROL(property)                                                                   \
#property, [](ConnectApp & app) -> platform::ui::View* { return app.property; }

class SetupWindowTest : public ::testing::Test {
  protected:
    SetupWindowTest()
        : savedLanguage_(KCResolvedLanguage), savedCatalog_(KCActiveCatalog),
          savedFallback_(KCLocaleFallback), savedDirectory_(KCLocaleDirectoryOverride) {
        KCLocaleDirectoryOverride.reset();
        KCConfigureLocale(u"en"_qs);
    }

    ~SetupWindowTest() override {
        app.reset();
        KCResolvedLanguage = savedLanguage_;
        KCActiveCatalog = savedCatalog_;
        KCLocaleFallback = savedFallback_;
        KCLocaleDirectoryOverride = savedDirectory_;
    }

    // A controller in preview mode, as the window's own behaviour needs nothing else.
    ConnectApp& buildWindow(bool previewOnly = true) {
        app = std::make_unique<ConnectApp>();
        app->previewOnly = previewOnly;
        app->previewState = u"waiting"_qs;
        app->buildWindow();
        return *app;
    }

    // Makes the catalog directory hold complete catalogs of the given codes whose every text is
    // "x", except the texts given; later calls replace earlier ones.
    void useShortCatalogs(const QStringList& codes, const QMap<QString, QString>& texts = {}) {
        QJsonObject catalog;
        for (const QString& key : KCEnglishKeys())
            catalog.insert(key, texts.value(key, u"x"_qs));
        for (const QString& code : codes)
            home.write(u"catalogs/"_qs + code + u".json"_qs, QJsonDocument(catalog).toJson());
        KCLocaleDirectoryOverride = home.path() + u"/catalogs"_qs;
    }

    // Activates a language and lays the window out again, as a change of language does.
    void switchLanguage(const QString& code) {
        KCConfigureLocale(code);
        ASSERT_EQ(KCResolvedLanguage, code)
            << "the catalog of " << code.toStdString() << " must be complete";
        app->applyLocalizedInterface();
    }

    TemporaryHome home;
    std::unique_ptr<ConnectApp> app;

  private:
    QString savedLanguage_;
    QJsonObject savedCatalog_;
    bool savedFallback_;
    std::optional<QString> savedDirectory_;
    // The process runs in the built bundle while the test lives.
    platform::Bundle builtBundle_ = platform::Bundle::forExecutable(
        QStringLiteral(KC_BUNDLE_DIR) + u"/Contents/MacOS/kestrova-connect"_qs);
    platform::ScopedOverride<platform::Bundle> bundleOverride_{builtBundle_};
};

// Every view below and including the given one, depth first.
inline QList<platform::ui::View> viewTree(const platform::ui::View& root) {
    QList<platform::ui::View> views{root};
    for (const platform::ui::View& subview : root.subviews())
        views.append(viewTree(subview));
    return views;
}

// A long text: enough words to wrap onto several lines at any of the window's widths.
inline QString longText() {
    return u"several words that keep going "_qs.repeated(12).trimmed();
}
