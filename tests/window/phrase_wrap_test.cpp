// Japanese and Chinese labels wrap between phrases, as their readers break lines, in every state
// of the window: never inside a word, and never leaving closing punctuation at a line's start.

#include "base/phrase_breaks.h"
#include "localization/catalog.h"
#include "localization/locale.h"
#include "platform/linux/ui/widgets.h"
#include "platform/phrase_file.h"
#include "platform/ui/text_metrics.h"
#include "support/test_bundle.h"
#include "window/setup_window_fixture.h"

#include <QFontMetricsF>
#include <QSet>
#include <QWidget>
#include <cmath>

namespace {

using base::PhraseModel;
using platform::readPhraseModel;

const QString phrasesDirectory = QStringLiteral(KC_BUNDLE_DIR "/Contents/Resources/Phrases");

struct PhraseLanguage {
    QString code;
    QString model;
};

const QList<PhraseLanguage> phraseLanguages = {
    {u"ja"_qs, u"ja.json"_qs},
    {u"zh-Hans"_qs, u"zh-hans.json"_qs},
    {u"zh-Hant"_qs, u"zh-hant.json"_qs},
};

// Punctuation that closes what came before it; a line never begins with one.
bool isClosing(QChar c) {
    static const QString closing = u"。、，．・：；？！」』）〕】〉》〙〗｝］…‥ー,.:;?!)]}”’"_qs;
    return closing.contains(c) || c.category() == QChar::Punctuation_Close;
}

struct Shown {
    std::string name;
    QString text;
    QFont font;
    double width;      // the wrapping width the layout measures with
    double drawnWidth; // where a button draws its title: as narrow as keeps its lines
};

// What one state of the window shows in its labels and buttons, as they are laid out.
QList<Shown> shownTexts(ConnectApp& app) {
    QList<Shown> shown;
    const std::pair<const char*, platform::ui::Label*> labels[] = {
        {"title", app.titleLabel},   {"intro", app.introLabel},   {"language", app.languageLabel},
        {"screen", app.screenLabel}, {"control", app.inputLabel}, {"help", app.helpLabel},
        {"agent", app.agentLabel},
    };
    for (const auto& [name, label] : labels)
        shown.append({name, label->text(), widgetOf(*label)->font(), label->frame().width,
                      label->frame().width});
    const std::pair<const char*, platform::ui::Button*> buttons[] = {
        {"screen button", app.screenButton}, {"control button", app.inputButton},
        {"find button", app.findButton},     {"check button", app.checkButton},
        {"setup button", app.setupButton},
    };
    for (const auto& [name, button] : buttons) {
        const QFont font = widgetOf(*button)->font();
        const double width = button->frame().width - 20;
        shown.append({name, button->title(), font, width,
                      platform::ui::balancedWidth(button->title(), font, width)});
    }
    return shown;
}

// Each line break of the wrapped text stands where a phrase begins, or at white space.
void expectBreaksBetweenPhrases(const PhraseModel& model, const Shown& shown) {
    const QStringList lines = platform::ui::wrappedLines(shown.text, shown.font, shown.drawnWidth);
    const QList<qsizetype> starts = model.phraseStarts(shown.text);
    const QSet<qsizetype> phraseStarts(starts.begin(), starts.end());
    const std::string context = shown.name + ": " + lines.join(u" | "_qs).toStdString();
    qsizetype at = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        while (at < shown.text.size() && shown.text.at(at).isSpace())
            ++at;
        const QString& line = lines.at(i);
        ASSERT_EQ(shown.text.mid(at, line.size()), line) << context;
        ASSERT_FALSE(line.isEmpty()) << context;
        EXPECT_FALSE(isClosing(line.front()))
            << "a line starts with closing punctuation, " << context;
        if (i > 0) {
            const bool atSpace = shown.text.at(at - 1).isSpace();
            EXPECT_TRUE(atSpace || phraseStarts.contains(at))
                << "a break inside a phrase before \"" << line.toStdString() << "\", " << context;
        }
        at += line.size();
    }
    while (at < shown.text.size() && shown.text.at(at).isSpace())
        ++at;
    EXPECT_EQ(at, shown.text.size()) << context;
}

// The lines drawn are the ones the layout measured: as many as its height holds.
void expectLinesAsMeasured(const Shown& shown) {
    const QStringList lines = platform::ui::wrappedLines(shown.text, shown.font, shown.drawnWidth);
    const double height = platform::ui::textHeight(shown.text, shown.width, shown.font.pixelSize());
    EXPECT_EQ(lines.size(), std::lround(height / QFontMetricsF(shown.font).lineSpacing()))
        << shown.name << ": " << lines.join(u" | "_qs).toStdString();
}

class PhraseWrapTest : public SetupWindowTest {};

TEST_F(PhraseWrapTest, LabelsWrapOnlyBetweenPhrasesInEveryState) {
    int wrapped = 0;
    for (const QString& state : {u"waiting"_qs, u"ready"_qs, u"unpaired"_qs, u"install"_qs}) {
        TestBundle fresh;
        QFile::link(phrasesDirectory, fresh.path + u"/Contents/Resources/Phrases"_qs);
        ConnectApp preview;
        preview.previewOnly = true;
        preview.previewState = state;
        preview.applicationDidFinishLaunching();
        for (const PhraseLanguage& language : phraseLanguages) {
            const std::optional<PhraseModel> model =
                readPhraseModel(phrasesDirectory + u'/' + language.model);
            ASSERT_TRUE(model) << language.model.toStdString();
            KCConfigureLocale(language.code);
            ASSERT_EQ(KCResolvedLanguage, language.code);
            preview.applyLocalizedInterface();
            preview.renderStatus();
            for (Shown shown : shownTexts(preview)) {
                shown.name =
                    state.toStdString() + " " + language.code.toStdString() + " " + shown.name;
                expectBreaksBetweenPhrases(*model, shown);
                expectLinesAsMeasured(shown);
                wrapped +=
                    platform::ui::wrappedLines(shown.text, shown.font, shown.width).size() > 1;
            }
        }
    }
    EXPECT_GT(wrapped, 0) << "some texts wrap, or nothing here was tested";
}

// The help and agent lines show texts no preview state reaches (what the desktop cannot do, a
// failed start): every text of the catalog, in the help line's frame and font.
TEST_F(PhraseWrapTest, EveryTextWrapsBetweenPhrasesInTheHelpLine) {
    buildWindow();
    for (const PhraseLanguage& language : phraseLanguages) {
        const std::optional<PhraseModel> model =
            readPhraseModel(phrasesDirectory + u'/' + language.model);
        ASSERT_TRUE(model);
        switchLanguage(language.code);
        const QFont font = widgetOf(*app->helpLabel)->font();
        const double width = app->helpLabel->frame().width;
        for (const QString& key : KCEnglishKeys()) {
            const Shown shown{language.code.toStdString() + " " + key.toStdString(), KCText(key),
                              font, width, width};
            expectBreaksBetweenPhrases(*model, shown);
            expectLinesAsMeasured(shown);
        }
    }
}

} // namespace
