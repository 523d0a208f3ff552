// The user defaults are read again only when their file changed, which is every change that
// matters.
#include "platform/defaults.h"
#include "support/test_bundle.h"

#include <QSettings>
#include <gtest/gtest.h>

namespace {

// A change another process makes to the defaults (QSettings writes a new file in its place) is
// seen at the next lookup, as is this process's own.
TEST(CachedDefaults, AChangeMadeElsewhereIsSeen) {
    TestBundle bundle;
    const QString key = u"ConnectDisplayLanguage"_qs;
    EXPECT_FALSE(platform::defaults::value(key).isValid());
    platform::defaults::setValue(key, u"de"_qs);
    EXPECT_EQ(platform::defaults::value(key).toString(), u"de"_qs);
    for (const QString& language : {u"fr"_qs, u"ja"_qs}) {
        QSettings elsewhere(platform::defaults::filePath(), QSettings::IniFormat);
        elsewhere.setValue(key, language);
        elsewhere.sync();
        EXPECT_EQ(platform::defaults::value(key).toString(), language);
    }
    platform::defaults::remove(key);
    EXPECT_FALSE(platform::defaults::value(key).isValid());
}

} // namespace
