#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Formatters.h"
#include "platform/foundation/SystemInfo.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <thread>

using namespace tarpelix::platform;
using tarpelix::testing::readFile;
using tarpelix::testing::TemporaryDirectory;

namespace {

mode_t fileMode(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

const char* plistOpening = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
)";

} // namespace

TEST(UserDefaults, TypedValuesReloadFromTheFileWithTheirTypes) {
    TemporaryDirectory directory;
    auto path = directory.path() + "/config/Tarpelix/UserDefaults.plist"; // directories made on write
    Bytes everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.push_back(static_cast<std::uint8_t>(b));
    {
        auto defaults = UserDefaults::create(path);
        defaults->set("showPasteOverlay", false);
        defaults->set("count", 1);
        defaults->set("negative", std::int64_t{-42});
        defaults->set("ratio", 0.1);
        defaults->set("lastSettingsSection", "storage & “diagnostics”");
        defaults->set("onboardingProgress", everyByte);
        defaults->set("removed", true);
        defaults->removeObject("removed");
    }
    EXPECT_EQ(fileMode(path), 0600u);
    EXPECT_TRUE(readFile(path).starts_with("<?xml")) << "written as an XML property list";
    EXPECT_EQ(files::directoryEntries(directory.path() + "/config/Tarpelix"),
              std::vector<std::string>{"UserDefaults.plist"}); // no temporary left

    auto reloaded = UserDefaults::create(path);
    ASSERT_TRUE(reloaded->object("showPasteOverlay"));
    EXPECT_NE(reloaded->object("showPasteOverlay")->get<bool>(), nullptr) << "a Boolean stays a Boolean";
    EXPECT_EQ(reloaded->boolean("showPasteOverlay"), false);
    EXPECT_EQ(reloaded->object("count"), PropertyListValue(1));
    EXPECT_EQ(reloaded->integer("negative"), -42);
    EXPECT_EQ(reloaded->real("ratio"), 0.1);
    EXPECT_EQ(reloaded->string("lastSettingsSection"), "storage & “diagnostics”");
    EXPECT_EQ(reloaded->data("onboardingProgress"), everyByte);
    EXPECT_FALSE(reloaded->object("removed"));
    // Reading a key as another type gives nothing.
    EXPECT_FALSE(reloaded->string("count"));
    EXPECT_FALSE(reloaded->integer("showPasteOverlay"));
    EXPECT_FALSE(reloaded->data("lastSettingsSection"));
}

TEST(UserDefaults, ConvertsToABooleanOnlyFromBooleansAndNumbersZeroOrOne) {
    const struct {
        PropertyListValue value;
        std::optional<bool> expected;
    } cases[] = {
        {true, true},
        {false, false},
        {0, false},
        {1, true},
        {1.0, true},
        {0.0, false},
        {2, std::nullopt},
        {0.5, std::nullopt},
        {-1, std::nullopt},
        {"1", std::nullopt},
        {"true", std::nullopt},
        {Bytes{1}, std::nullopt},
    };
    TemporaryDirectory directory;
    auto defaults = UserDefaults::create(directory.file("defaults.plist"));
    for (const auto& c : cases) {
        defaults->set("key", c.value);
        EXPECT_EQ(defaults->boolean("key"), c.expected) << PropertyList::xml(c.value).value_or("");
    }
    EXPECT_FALSE(defaults->boolean("absent"));
}

TEST(UserDefaults, MissingOrCorruptFileReadsEmptyAndTheNextWriteReplacesIt) {
    TemporaryDirectory directory;
    EXPECT_FALSE(UserDefaults::create(directory.file("missing.plist"))->object("a"));
    for (const std::string& content :
         {std::string("not a property list"),
          std::string(plistOpening) + "<key>a</key><true/>", // cut short
          std::string("bplist00\xd1\x01\x02garbage"), std::string("<plist><array><true/></array></plist>")}) {
        auto path = directory.write("corrupt.plist", content);
        auto defaults = UserDefaults::create(path);
        EXPECT_FALSE(defaults->object("a")) << content;
        defaults->set("b", "new");
        auto reloaded = UserDefaults::create(path);
        EXPECT_FALSE(reloaded->object("a"));
        EXPECT_EQ(reloaded->string("b"), "new") << content;
        EXPECT_EQ(fileMode(path), 0600u);
    }
}

TEST(UserDefaults, KeepsValuesInMemoryWhenTheFileCannotBeWritten) {
    TemporaryDirectory directory;
    auto blocker = directory.write("not-a-directory", "");
    auto defaults = UserDefaults::create(blocker + "/UserDefaults.plist");
    defaults->set("key", "value");
    EXPECT_EQ(defaults->string("key"), "value");
    EXPECT_FALSE(defaults->synchronize());
}

TEST(UserDefaults, ConcurrentWritersLoseNoChange) {
    TemporaryDirectory directory;
    auto path = directory.file("UserDefaults.plist");
    auto defaults = UserDefaults::create(path);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i)
                defaults->set("key" + std::to_string(t * 5 + i), i);
        });
    for (auto& writer : writers)
        writer.join();
    auto reloaded = UserDefaults::create(path);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(reloaded->integer("key" + std::to_string(k)), k % 5) << k;
}

TEST(UserDefaults, StandardFileIsTheApplicationsUnderTheConfigurationHome) {
    TemporaryDirectory home;
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    auto standard = UserDefaults::standard();
    saved ? ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(standard->file(), std::filesystem::path(home.path()) / "Tarpelix" / "UserDefaults.plist");
    EXPECT_EQ(UserDefaults::standard(), standard);
}

TEST(Bundle, InfoDictionaryKeepsBooleansApartFromNumbers) {
    TemporaryDirectory resources;
    resources.write("Info.plist", std::string(plistOpening) + R"(
<key>SURequireSignedFeed</key><true/>
<key>Enabled</key><integer>1</integer>
<key>SUSignedFeedFailureExpirationInterval</key><false/>
<key>Interval</key><real>0</real>
<key>NSAppTransportSecurity</key><dict><key>NSAllowsArbitraryLoads</key><true/></dict>
</dict></plist>)");
    BundleControl::setResourceDirectory(resources.path());
    auto flag = Bundle::objectForInfoDictionaryKey("SURequireSignedFeed");
    auto one = Bundle::objectForInfoDictionaryKey("Enabled");
    ASSERT_TRUE(flag && one);
    EXPECT_NE(*flag, *one);
    EXPECT_NE(flag->get<bool>(), nullptr);
    EXPECT_FALSE(flag->number()) << "a Boolean is not a number";
    EXPECT_EQ(one->get<bool>(), nullptr);
    EXPECT_EQ(one->number(), 1.0);
    EXPECT_FALSE(Bundle::objectForInfoDictionaryKey("SUSignedFeedFailureExpirationInterval")->number());
    EXPECT_EQ(Bundle::objectForInfoDictionaryKey("Interval")->number(), 0.0);
    EXPECT_NE(
        Bundle::objectForInfoDictionaryKey("NSAppTransportSecurity")->get<PropertyListValue::Dictionary>(),
        nullptr);
    EXPECT_EQ(SystemInfo::applicationVersion(), "unknown");

    TemporaryDirectory empty;
    BundleControl::setResourceDirectory(empty.path());
    EXPECT_TRUE(Bundle::infoDictionary().empty());

    BundleControl::reset();
    EXPECT_EQ(Bundle::objectForInfoDictionaryKey("CFBundleIdentifier"),
              PropertyListValue("com.tarpelix.Tarpelix"));
    EXPECT_EQ(Bundle::objectForInfoDictionaryKey("CFBundleName"), PropertyListValue("Tarpelix"));
    EXPECT_EQ(SystemInfo::applicationVersion(), TARPELIX_VERSION)
        << "Info.plist follows the project's version";
    EXPECT_TRUE(Bundle::urlForResource("upload", "sh"));
}

TEST(Bundle, URLIsTheExecutablesDirectoryUntilSet) {
    auto executable = std::filesystem::read_symlink("/proc/self/exe");
    auto url = Bundle::bundleURL();
    EXPECT_TRUE(url.isFileURL());
    EXPECT_TRUE(url.hasDirectoryPath());
    EXPECT_EQ(url.path(), executable.parent_path().string());

    auto installed = URL::fileURL("/Applications/Tarpelix.app", true);
    BundleControl::setBundleURL(installed);
    EXPECT_EQ(Bundle::bundleURL(), installed);
    BundleControl::reset();
    EXPECT_EQ(Bundle::bundleURL(), url);
}

TEST(URL, ParsesAndPrintsWebURLs) {
    const struct {
        const char* text;
        const char* scheme;
        std::optional<std::string> host;
        std::optional<int> port;
        const char* path;
        std::optional<std::string> query;
    } cases[] = {
        {"https://user:secret@example.com:8443/a/b%20c?x=1&y#frag", "https", "example.com", 8443, "/a/b c",
         "x=1&y"},
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
         "x-apple.systempreferences", std::nullopt, std::nullopt, "com.apple.preference.security",
         "Privacy_Accessibility"},
        {"http://127.0.0.1:8080/appcast.xml", "http", "127.0.0.1", 8080, "/appcast.xml", std::nullopt},
        {"http://[::1]:0/", "http", "::1", 0, "/", std::nullopt},
        {"https://example.com", "https", "example.com", std::nullopt, "", std::nullopt},
        {"https:///support/", "https", "", std::nullopt, "/support", std::nullopt},
        {"file:///Applications/Tarpelix.app/", "file", "", std::nullopt, "/Applications/Tarpelix.app",
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = URL::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->port(), c.port) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->query(), c.query) << c.text;
        EXPECT_EQ(url->absoluteString(), c.text);
    }
    auto full = URL::parse(cases[0].text);
    EXPECT_EQ(full->user(), "user");
    EXPECT_EQ(full->password(), "secret");
    EXPECT_EQ(full->fragment(), "frag");
    EXPECT_FALSE(URL::parse(cases[2].text)->user());

    for (const char* malformed :
         {"", "example.com/no-scheme", "1http://x", "https://exa mple.com/", "https://example.com/%zz",
          "https://example.com/%4", "https://example.com:65536/", "https://example.com:8a/", "https://[::1/",
          "https://example.com/’", "https://user@name@example.com/"})
        EXPECT_FALSE(URL::parse(malformed)) << malformed;
}

TEST(URL, FileURLsStandardizeAppendAndEncode) {
    const struct {
        const char* path;
        const char* standardized;
    } cases[] = {
        {"/a/./b/../c", "/a/c"}, {"/a/b/..", "/a"},
        {"/../x", "/x"},         {"/a/.hidden/./x", "/a/.hidden/x"},
        {"/a//b/.", "/a//b"},    {"/Applications/../Applications/Tarpelix.app", "/Applications/Tarpelix.app"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URL::fileURL(c.path).standardized().path(), c.standardized) << c.path;

    auto odd = URL::fileURL("/tmp/a b/ü?#%");
    EXPECT_EQ(odd.absoluteString(), "file:///tmp/a%20b/%C3%BC%3F%23%25");
    EXPECT_EQ(odd.path(), "/tmp/a b/ü?#%");
    EXPECT_EQ(URL::parse(odd.absoluteString()), odd);

    auto app = URL::fileURL("/Applications", true).appendingPathComponent("Tarpelix.app", true);
    EXPECT_EQ(app.absoluteString(), "file:///Applications/Tarpelix.app/");
    EXPECT_EQ(app.path(), "/Applications/Tarpelix.app");
    EXPECT_EQ(app.lastPathComponent(), "Tarpelix.app");
    EXPECT_EQ(URL::fileURL("relative").path(), std::filesystem::current_path().string() + "/relative");
}

TEST(URL, ResolvesSymbolicLinksInTheExistingPartOfAPath) {
    TemporaryDirectory directory;
    auto root = std::filesystem::canonical(directory.path());
    std::filesystem::create_directories(root / "real" / "Tarpelix.app");
    std::filesystem::create_directory_symlink(root / "real", root / "link");
    std::filesystem::create_directory_symlink("real/Tarpelix.app", root / "relative");
    const struct {
        std::filesystem::path path;
        std::filesystem::path resolved;
    } cases[] = {
        {root / "link" / "Tarpelix.app", root / "real" / "Tarpelix.app"},
        {root / "relative", root / "real" / "Tarpelix.app"},
        {root / "link" / "Tarpelix.app" / "..", root / "real"}, // ".." after the link, not before it
        {root / "link" / "missing" / ".." / "other", root / "real" / "other"},
        {root / "real" / "Tarpelix.app", root / "real" / "Tarpelix.app"},
    };
    for (const auto& c : cases) {
        auto url = URL::fileURL(c.path.string(), true).resolvingSymlinksInPath();
        EXPECT_EQ(url.path(), c.resolved.string()) << c.path;
        EXPECT_TRUE(url.hasDirectoryPath());
    }
    EXPECT_EQ(URL::parse("https://example.com/a/../b")->resolvingSymlinksInPath().path(), "/b");
}

TEST(URL, QueryItemsArePercentEncodedPlusSignsIncluded) {
    const struct {
        const char* value;
        const char* encoded;
    } cases[] = {
        {"a+b", "a%2Bb"},
        {"x&y=z", "x%26y%3Dz"},
        {"in flow", "in%20flow"},
        {"it’s", "it%E2%80%99s"},
        {"https://tarpelix.app/?q=1", "https://tarpelix.app/?q%3D1"},
        {"100%", "100%25"},
    };
    auto base = URL::parse("https://x.com/intent/tweet").value();
    for (const auto& c : cases) {
        auto url = base.appendingQueryItems({{"text", c.value}});
        EXPECT_EQ(url.absoluteString(), std::string("https://x.com/intent/tweet?text=") + c.encoded);
        EXPECT_EQ(url.queryItems(), (std::vector<URLQueryItem>{{"text", c.value}}));
        EXPECT_EQ(URL::parse(url.absoluteString()), url) << c.value;
    }
    auto two =
        base.appendingQueryItems({{"a b", "1"}, {"flag", std::nullopt}}).appendingQueryItems({{"c", ""}});
    EXPECT_EQ(two.query(), "a%20b=1&flag&c=");
    EXPECT_EQ(two.queryItems(), (std::vector<URLQueryItem>{{"a b", "1"}, {"flag", std::nullopt}, {"c", ""}}));
}

TEST(Formatters, IntegersAndDatesInTheUsersLocale) {
    const TimeZone utc{"UTC"};
    const auto afternoon = Date::fromUnixSeconds(1767366240);   // 2026-01-02 15:04 UTC
    const auto lateEvening = Date::fromUnixSeconds(1767396600); // 2026-01-02 23:30 UTC
    const struct {
        const char* locale;
        const char* grouped;
        const char* negative;
        const char* templated;
        const char* styled;
    } cases[] = {
        {"en_US", "1,234,567", "-1,234", "Jan 2, 2026", "Jan 2, 2026, 3:04\u202FPM"},
        {"de_DE", "1.234.567", "-1.234", "2. Jan. 2026", "02.01.2026, 15:04"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Formatters::groupedInteger(1234567, c.locale), c.grouped);
        EXPECT_EQ(Formatters::groupedInteger(-1234, c.locale), c.negative);
        EXPECT_EQ(Formatters::dateFromTemplate(afternoon, "MMM d yyyy", c.locale, utc), c.templated);
        EXPECT_EQ(Formatters::dateWithStyles(afternoon, Formatters::DateStyle::mediumStyle,
                                             Formatters::DateStyle::shortStyle, c.locale, utc),
                  c.styled);
    }
    // The time zone decides the day and the hour.
    EXPECT_EQ(Formatters::dateFromTemplate(lateEvening, "MMM d yyyy", "en_US", TimeZone{"Europe/Berlin"}),
              "Jan 3, 2026");
    EXPECT_EQ(Formatters::dateWithStyles(afternoon, Formatters::DateStyle::none,
                                         Formatters::DateStyle::shortStyle, "de_DE",
                                         TimeZone{"Europe/Berlin"}),
              "16:04");
}

TEST(Formatters, ByteCountsInDecimalUnits) {
    const struct {
        std::int64_t bytes;
        const char* english;
        const char* german;
    } cases[] = {
        {0, "0 bytes", "0 bytes"},
        {1, "1 byte", "1 byte"},
        {999, "999 bytes", "999 bytes"},
        {1000, "1 KB", "1 KB"},
        {1500, "2 KB", "2 KB"},
        {999499, "999 KB", "999 KB"},
        {999500, "1 MB", "1 MB"}, // rounds to 1000 KB: one unit up
        {999999, "1 MB", "1 MB"},
        {1234567, "1.2 MB", "1,2 MB"},
        {999960000, "1 GB", "1 GB"},
        {1500000000, "1.5 GB", "1,5 GB"},
        {1234567890, "1.23 GB", "1,23 GB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB", "9,22 EB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Formatters::byteCount(c.bytes, "en_US"), c.english) << c.bytes;
        EXPECT_EQ(Formatters::byteCount(c.bytes, "de_DE"), c.german) << c.bytes;
    }
}
