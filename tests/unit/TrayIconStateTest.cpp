// What the X11 tray icon makes of the status item's properties.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/tray/IconPixmap.h"
#include "trayicon/Arguments.h"
#include "trayicon/ItemState.h"

namespace verrin::trayicon {
namespace {

Pixmap square(std::int32_t side, std::uint8_t fill = 0xFF) {
    return {side, side, std::vector<std::uint8_t>(std::size_t{4} * side * side, fill)};
}

TEST(TrayIconPixmap, ArgbInNetworkOrderBecomesRgbaWithStraightAlpha) {
    const Pixmap pixmap{2, 1, {0x80, 0x11, 0x22, 0x33, 0x00, 0xAA, 0xBB, 0xCC}};
    EXPECT_EQ(rgbaOf(pixmap), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x80, 0xAA, 0xBB, 0xCC, 0x00}));
}

TEST(TrayIconPixmap, TheLaunchersBadgeKeepsItsColoursThroughTheConversion) {
    for (const linux_platform::IconPixmap& served :
         linux_platform::withAttentionBadge(linux_platform::pixmapsForText("MV"))) {
        const Pixmap pixmap{served.width, served.height, served.argb};
        ASSERT_TRUE(pixmap.wellFormed());
        const auto badge = linux_platform::badgeAreaFor(served.width, served.height);
        const std::vector<std::uint8_t> rgba = rgbaOf(pixmap);
        const std::size_t at =
            (static_cast<std::size_t>(badge.centreY) * served.width + static_cast<std::size_t>(badge.centreX)) * 4;
        const auto& fill = linux_platform::badgeFill;
        EXPECT_EQ((std::vector<std::uint8_t>(rgba.begin() + at, rgba.begin() + at + 4)),
                  (std::vector<std::uint8_t>{fill[0], fill[1], fill[2], 0xFF}))
            << served.width;
    }
}

TEST(TrayIconPixmap, TheSlotGetsTheSmallestPixmapThatCoversItElseTheLargest) {
    const std::vector<Pixmap> served{square(40), square(20)};
    struct Case {
        int side;
        std::int32_t expected;
    } cases[] = {{0, 20}, {16, 20}, {20, 20}, {22, 40}, {26, 40}, {40, 40}, {64, 40}};
    for (const Case& c : cases) {
        const Pixmap* chosen = pixmapForSide(served, c.side);
        ASSERT_NE(chosen, nullptr) << c.side;
        EXPECT_EQ(chosen->width, c.expected) << c.side;
    }
}

TEST(TrayIconPixmap, AMalformedPixmapIsNeverChosen) {
    Pixmap short_ = square(40);
    short_.argb.pop_back();
    const Pixmap negative{-2, -2, std::vector<std::uint8_t>(16)};
    const Pixmap empty{0, 5, {}};
    EXPECT_EQ(pixmapForSide({short_, negative, empty}, 22), nullptr);
    const std::vector<Pixmap> mixed{short_, square(20)};
    EXPECT_EQ(pixmapForSide(mixed, 22), &mixed[1]);
}

TEST(TrayIconState, TheAttentionIconIsDrawnOnlyWhileTheItemNeedsAttentionAndHasOne) {
    const Pixmap plain = square(20, 0x01);
    const Pixmap badged = square(20, 0x02);
    Pixmap broken = badged;
    broken.argb.clear();
    struct Case {
        const char* status;
        std::vector<Pixmap> attention;
        std::uint8_t drawn;
    } cases[] = {
        {"NeedsAttention", {badged}, 0x02},
        {"NeedsAttention", {}, 0x01},
        {"NeedsAttention", {broken}, 0x01},
        {"Active", {badged}, 0x01},
    };
    for (const Case& c : cases) {
        ItemState item;
        item.status = c.status;
        item.icon = {plain};
        item.attentionIcon = c.attention;
        ASSERT_EQ(shownPixmaps(item).size(), 1u);
        EXPECT_EQ(shownPixmaps(item)[0].argb[0], c.drawn) << c.status << " " << c.attention.size();
    }
    ItemState passive;
    passive.status = "Passive";
    EXPECT_FALSE(shownInTray(passive));
    passive.status = "Active";
    EXPECT_TRUE(shownInTray(passive));
}

TEST(TrayIconState, TheToolTipIsTheTitleInBoldAboveTheDescriptionAsSent) {
    ItemState item;
    item.title = "Messages Verrin";
    item.toolTipTitle = "Verrin <&>";
    item.toolTipDescription = "needs attention\ndisk &lt;full&gt; &amp; more";
    EXPECT_EQ(toolTipMarkup(item), "<b>Verrin &lt;&amp;&gt;</b>\nneeds attention\ndisk &lt;full&gt; &amp; more");
    EXPECT_EQ(toolTipText(item), "Verrin <&>\nneeds attention\ndisk &lt;full&gt; &amp; more");
    item.toolTipTitle.clear();
    item.toolTipDescription.clear();
    EXPECT_EQ(toolTipMarkup(item), "<b>Messages Verrin</b>") << "the item's title when the tooltip has none";
}

TEST(TrayIconArguments, TheItemIsNamedAndThePathDefaults) {
    struct Case {
        std::vector<std::string> words;
        std::optional<std::pair<std::string, std::string>> expected;
    } cases[] = {
        {{"--item", ":1.7", "--path", "/org/ayatana/NotificationItem/x"},
         std::pair<std::string, std::string>{":1.7", "/org/ayatana/NotificationItem/x"}},
        {{"--path", "/p", "--item", "org.kde.StatusNotifierItem-5-1"},
         std::pair<std::string, std::string>{"org.kde.StatusNotifierItem-5-1", "/p"}},
        {{"--item", ":1.7"}, std::pair<std::string, std::string>{":1.7", "/StatusNotifierItem"}},
        {{}, std::nullopt},
        {{"--path", "/p"}, std::nullopt},
        {{"--item"}, std::nullopt},
        {{"--item", ""}, std::nullopt},
        {{"--item", ":1.7", "--verbose", "yes"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parseArguments(c.words);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << ::testing::PrintToString(c.words);
        if (parsed) {
            EXPECT_EQ(std::make_pair(parsed->itemName, parsed->itemPath), *c.expected);
        }
    }
}

}  // namespace
}  // namespace verrin::trayicon
