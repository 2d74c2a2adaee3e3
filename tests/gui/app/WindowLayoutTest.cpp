// The main window's layout as the platform draws it, filled with the longest texts it shows: every control
// inside the window and clear of the others, inside the group it stands in and off the group's title, and
// every text whole in its control. Runs on the offscreen platform, again at a scale factor of 2 (as on a
// HiDPI laptop), and on a Wayland desktop.
#include "FakePrompts.h"
#include "OfflineWindow.h"
#include "QtPrinters.h"
#include "app/SeldruneDlg.h"
#include "gui/ControlIds.h"
#include "gui/ScreenFit.h"
#include "operations/BulkImport.h"
#include "settings/SettingsFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

using namespace tarvik;

namespace {

std::string Name(const QWidget* w) {
    const QString text = qobject_cast<const QLabel*>(w) ? qobject_cast<const QLabel*>(w)->text()
                         : qobject_cast<const QAbstractButton*>(w)
                             ? qobject_cast<const QAbstractButton*>(w)->text()
                         : qobject_cast<const QGroupBox*>(w) ? qobject_cast<const QGroupBox*>(w)->title()
                                                             : QString();
    return (w->objectName() + " \"" + text + "\"").toStdString();
}

int TextWidth(const QWidget* w, const QString& text) {
    return w->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&')));
}

// The room a control gives its text, and the text; an empty text for controls that show none.
struct TextRoom {
    QString text;
    int width = 0;
    int height = 0;
};

QList<TextRoom> RoomsOf(QWidget* w) {
    QList<TextRoom> rooms;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const QRect r = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                       -label->margin());
        rooms.append({label->text(), r.width(), r.height()});
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        const QRect r = button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
        rooms.append({button->text(), r.width(), r.height()});
    } else if (auto* tool = qobject_cast<QToolButton*>(w)) {
        const int margin = tool->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, tool);
        rooms.append({tool->text(), tool->width() - margin, tool->height()});
    } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(check);
        opt.text = check->text();
        const QRect r = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, check);
        rooms.append({check->text(), r.width(), r.height()});
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        const QRect r =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i)
            rooms.append({combo->itemText(i), r.width(), r.height()});
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (edit->echoMode() == QLineEdit::Normal) {
            // QLineEdit keeps a margin of 2 pixels on each side of its text.
            const QRect r = edit->contentsRect().adjusted(2, 0, -2, 0);
            rooms.append({edit->text(), r.width(), r.height()});
        }
    } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
        for (int c = 0; c < table->columnCount(); ++c) {
            if (const QTableWidgetItem* header = table->horizontalHeaderItem(c))
                rooms.append(
                    {header->text(), table->columnWidth(c) - 8, table->horizontalHeader()->height()});
            for (int r = 0; r < table->rowCount(); ++r) {
                if (const QTableWidgetItem* item = table->item(r, c))
                    rooms.append({item->text(), table->columnWidth(c) - 8, table->rowHeight(r)});
            }
        }
    }
    return rooms;
}

QRect GroupTitle(QGroupBox* group) {
    QStyleOptionGroupBox opt;
    opt.initFrom(group);
    opt.text = group->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    opt.lineWidth = 1;
    opt.textAlignment = group->alignment();
    const QRect r =
        group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
    return r.translated(group->pos());
}

// The window with no device library and no pollers, in a folder of its own whose settings file holds a key,
// so it starts without asking for one.
struct OfflineWindow {
    OfflineWindow() {
        EXPECT_TRUE(dir.isValid());
        dlg = test::StartOfflineWindow(env, dir.path(), &api, &prompts);
        EXPECT_TRUE(dlg);
    }

    QTemporaryDir dir;
    DeviceApi api;
    test::FakePrompts prompts;
    SeldruneEnvironment env;
    std::unique_ptr<CSeldruneDlg> dlg;
};

TEST(WindowLayout, EveryControlInsideClearOfTheOthersAndItsTextWhole) {
    OfflineWindow window;
    CSeldruneDlg& dlg = *window.dlg;

    // The longest texts the window shows.
    FindControl<QComboBox>(&dlg, IDC_PROFILE)->setCurrentIndex(99);
    FindControl<QLabel>(&dlg, IDC_SERIAL_NUMBER)->setText(QStringLiteral("TVK0000000001"));
    FindControl<QLabel>(&dlg, IDC_DEVICE_TIME)->setText(QStringLiteral("2026/12/31 23:59:59"));
    FindControl<QLabel>(&dlg, IDC_PROGRESS)->setText(BulkProgressText(9999, 9999));
    for (int i = 0; i < 12; ++i)
        dlg.Controller().MakeOperationContext().AddLogRow(i % 2 != 0);
    FindControl<QLabel>(&dlg, IDC_TOTAL)->setText(QStringLiteral("99999"));
    FindControl<QLabel>(&dlg, IDC_SUCCESS)->setText(QStringLiteral("99999"));
    FindControl<QLabel>(&dlg, IDC_FAIL)->setText(QStringLiteral("99999"));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::qWait(50); // the log list lays its columns out once shown

    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        EXPECT_DOUBLE_EQ(dlg.devicePixelRatioF(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    }

    QWidget* client = FindControl<QLineEdit>(&dlg, IDC_SEED)->parentWidget();
    ASSERT_NE(client, nullptr);
    // The screen has room for the whole window: nothing scrolls.
    EXPECT_TRUE(dlg.rect().contains(QRect(client->mapTo(&dlg, QPoint(0, 0)), client->size())));
    QList<QWidget*> controls;
    QList<QGroupBox*> groups;
    for (QObject* child : client->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w == nullptr || !w->isVisible())
            continue;
        if (auto* group = qobject_cast<QGroupBox*>(w))
            groups << group;
        else
            controls << w;
    }
    ASSERT_GE(controls.size(), 50);

    for (QWidget* w : std::as_const(controls)) {
        const QRect g = w->geometry();
        EXPECT_TRUE(client->rect().contains(g)) << Name(w) << " runs off the window";
        for (QWidget* other : std::as_const(controls)) {
            if (other != w && w < other) {
                EXPECT_FALSE(g.intersects(other->geometry())) << Name(w) << " overlaps " << Name(other);
            }
        }
        for (QGroupBox* group : std::as_const(groups)) {
            if (!g.intersects(group->geometry()))
                continue;
            EXPECT_TRUE(group->geometry().contains(g)) << Name(w) << " straddles the edge of " << Name(group);
            if (!group->title().isEmpty()) {
                EXPECT_FALSE(g.intersects(GroupTitle(group)))
                    << Name(w) << " covers the title of " << Name(group);
            }
        }
        for (const TextRoom& room : RoomsOf(w)) {
            if (room.text.isEmpty())
                continue;
            EXPECT_LE(TextWidth(w, room.text), room.width)
                << Name(w) << ": \"" << room.text.toStdString() << "\" is cut off";
            EXPECT_LE(w->fontMetrics().height(), room.height)
                << Name(w) << ": \"" << room.text.toStdString() << "\" is cut at top or bottom";
        }
    }
    for (QGroupBox* group : std::as_const(groups)) {
        EXPECT_TRUE(client->rect().contains(group->geometry())) << Name(group) << " runs off the window";
        if (!group->title().isEmpty()) {
            EXPECT_LE(TextWidth(group, group->title()), GroupTitle(group).width()) << Name(group);
        }
    }
    dlg.close();
}

// The window's size on a screen: its own where it fits, else the room, with space for the scroll bars that
// then show, so that a bar never hides a strip of the content for want of a few pixels.
TEST(WindowSize, FitsTheScreensRoomWithSpaceForTheScrollBars) {
    struct Case {
        const char* name;
        QSize room;
        QSize expected;
    };
    const QSize natural(700, 800);
    const int bar = 15;
    const Case cases[] = {
        {"room for all", {1920, 1080}, {700, 800}},
        {"too low: a vertical bar beside the content", {960, 540}, {715, 540}},
        {"too low, and too narrow once the bar is beside", {710, 540}, {710, 540}},
        {"too narrow: a horizontal bar below", {600, 1080}, {600, 815}},
        {"too narrow, and too low once the bar is below", {600, 810}, {600, 810}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitWithin(natural, c.room, bar), c.expected);
    }
}

// A screen with less room than the window (here a scale factor of 2 on a 1920x1080 screen: 960x540): the
// window fits the screen, and the content scrolls inside it, down to the counters and the log list.
TEST(WindowOnASmallScreen, FitsTheScreenAndScrollsDownToTheLogList) {
    OfflineWindow window;
    CSeldruneDlg& dlg = *window.dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

    const QSize room = dlg.screen()->availableGeometry().size();
    QWidget* client = FindControl<QLineEdit>(&dlg, IDC_SEED)->parentWidget();
    ASSERT_GT(client->height(), room.height()) << "this test needs a screen lower than the window";
    EXPECT_LE(dlg.frameGeometry().height(), room.height());
    EXPECT_LE(dlg.frameGeometry().width(), room.width());

    auto* scroll = dlg.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QWidget* viewport = scroll->viewport();
    const auto wholeInView = [viewport](const QWidget* w) {
        return viewport->rect().contains(QRect(w->mapTo(viewport, QPoint(0, 0)), w->size()));
    };
    auto* logList = FindControl<QTableWidget>(&dlg, IDC_LOG_LIST);
    auto* fail = FindControl<QLabel>(&dlg, IDC_FAIL);
    EXPECT_FALSE(wholeInView(logList));
    // The whole width is there; only the height scrolls.
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());

    // Dragged to its end, the scroll bar brings the counters and the whole log list into view.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_TRUE(wholeInView(logList));
    EXPECT_TRUE(wholeInView(fail));
    // The top of the window has scrolled away meanwhile.
    EXPECT_FALSE(wholeInView(FindControl<QComboBox>(&dlg, IDC_READER)));
    dlg.close();
}

} // namespace
