// What the configuration page tests share: the page with its inside in
// reach, a rig behind the service, and a script that answers the message
// boxes and password dialogs the page opens.
#pragma once

#include "configurationpage.h"
#include "crkraidapi.h"
#include "devicelock.h"
#include "devicestate.h"
#include "diskchart.h"
#include "guards.h"
#include "patience.h"
#include "presets.h"
#include "rig.h"
#include "servicecontrollers.h"
#include "setupdialog.h"
#include "shapedbutton.h"
#include "skinbutton.h"
#include "systemmarking.h"
#include "transport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

// Types `text` into `widget` one key event per character, any character
// (QTest::keyClicks takes only ASCII); "\b" is the BackSpace key.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\b'))
            QTest::keyClick(widget, Qt::Key_Backspace);
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

inline void HoldApplyBound(ConfigurationPage &page);

// The page with its members in reach of the tests. Its bound on the wait
// after an Apply is held (see HoldApplyBound).
class PageProbe : public ConfigurationPage
{
public:
    PageProbe(const QPixmap &background, unsigned char controller, QWidget *parent)
        : ConfigurationPage(background, controller, parent)
    {
        HoldApplyBound(*this);
    }
    using ConfigurationPage::applyButton;
    using ConfigurationPage::blocks;
    using ConfigurationPage::cancelButton;
    using ConfigurationPage::comboInUse;
    using ConfigurationPage::configureThread;
    using ConfigurationPage::controllerCombo;
    using ConfigurationPage::controllerLabel;
    using ConfigurationPage::currentController;
    using ConfigurationPage::diskCharts;
    using ConfigurationPage::infoText;
    using ConfigurationPage::initializing;
    using ConfigurationPage::modeButtons;
    using ConfigurationPage::modePicture;
    using ConfigurationPage::newVolume;
    using ConfigurationPage::passwordButton;
    using ConfigurationPage::pressedMode;
    using ConfigurationPage::refreshWait;
    using ConfigurationPage::setupTable;
    using ConfigurationPage::titleLabel;

    // A mouse click on mode button `id` (1-4): press latches, release previews.
    void clickMode(int id)
    {
        ShapedButton *button = modeButtons[id - 1];
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
    }

    QString cellText(int row, int column) const
    {
        const QTableWidgetItem *item = setupTable->item(row, column);
        return item ? item->text() : QString();
    }

    // Whether row 0 of the table is the present setup (black) rather than a
    // mode's preview (blue).
    bool tableIsPresentSetup() const
    {
        const QTableWidgetItem *item = setupTable->item(0, 1);
        return item && item->foreground().color() == QColor(Qt::black);
    }

    QStringList row(int r) const
    {
        QStringList cells;
        for (int c = 0; c < 4; ++c)
            cells << cellText(r, c);
        return cells;
    }

    // The visible charts of row `row`, as their geometries, left to right.
    QList<QRect> bar(int row) const
    {
        QList<QRect> pieces;
        for (DiskChart *chart : diskCharts[row])
            if (chart && !chart->isHidden())
                pieces << chart->geometry();
        std::sort(pieces.begin(), pieces.end(), [](const QRect &a, const QRect &b) { return a.x() < b.x(); });
        return pieces;
    }

    QList<bool> modesEnabled() const
    {
        QList<bool> enabled;
        for (ShapedButton *button : modeButtons)
            enabled << button->isEnabled();
        return enabled;
    }

    // Apply, Cancel, Password.
    QList<bool> buttonsEnabled() const
    {
        return {applyButton->isEnabled(), cancelButton->isEnabled(), passwordButton->isEnabled()};
    }

    // Waits with the tests' patience for the configuration thread, then
    // delivers its queued finish signal; false when the thread still runs.
    bool waitForThread()
    {
        if (!AwaitFinish(configureThread))
            return false;
        QCoreApplication::processEvents();  // the queued finish signal
        return true;
    }
};

// The page's bound on the wait after an Apply (its refresh wait, 20 s): the
// controls come back then at the latest, however far the service is. A test
// that lives the wait step by step holds it beyond the tests' patience, so
// that no machine is slow enough for it to come in the test's midst; the
// test of the bound brings it itself (refreshWait.start(1)).
inline void HoldApplyBound(ConfigurationPage &page)
{
    (page.*(&PageProbe::refreshWait)).setInterval(2 * kPatienceMs);
}

// The end of `page`'s configuration thread, as the page takes it in.
#define AWAIT_CONFIGURED(page) \
    AWAIT_DONE((page).waitForThread(), QStringLiteral("the configuration thread to finish"))

// Answers the page's modal windows one after the other: every message box
// and password dialog that opens is recorded and handed to the next step.
// A modal window with no step left is recorded and rejected.
class ModalScript : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;

    ModalScript()
    {
        connect(&timer, &QTimer::timeout, this, &ModalScript::poll);
        timer.start(5);
    }

    ModalScript &then(Step step)
    {
        steps.push_back(std::move(step));
        return *this;
    }

    // A message box answered with `button`, after `before` has run.
    ModalScript &answer(QMessageBox::StandardButton button, std::function<void()> before = {})
    {
        return then([button, before](QWidget *w) {
            if (before)
                before();
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->button(button))
                box->button(button)->click();
            else if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->reject();
        });
    }

    // A password dialog: each visible and enabled field gets its text typed
    // key by key, in row order; then OK (or Escape when `ok` is false).
    ModalScript &passwords(QStringList texts, bool ok = true)
    {
        return then([texts, ok](QWidget *w) {
            auto *dialog = qobject_cast<SetupDialog *>(w);
            if (!dialog) {
                if (auto *other = qobject_cast<QDialog *>(w))
                    other->reject();
                return;
            }
            int i = 0;
            for (QLineEdit *edit : fields(dialog))
                if (edit->isEnabled() && i < texts.size())
                    typeText(edit, texts[i++]);
            if (ok)
                dialog->findChild<SkinButton *>()->click();
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
    }

    // The visible fields of a password dialog, top to bottom.
    static QList<QLineEdit *> fields(QWidget *dialog)
    {
        QList<QLineEdit *> visible;
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
            if (!edit->isHidden())
                visible << edit;
        std::sort(visible.begin(), visible.end(), [](QLineEdit *a, QLineEdit *b) { return a->y() < b->y(); });
        return visible;
    }

    bool done() const { return steps.empty(); }

    // What opened, in order: a message box by its text, a password dialog as
    // "dialog".
    QStringList seen;
    QStringList titles;

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w->property("answered").toBool())
            return;
        w->setProperty("answered", true);
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            seen << box->text();
            titles << box->windowTitle();
        } else {
            seen << QStringLiteral("dialog");
            titles << w->windowTitle();
        }
        if (steps.empty()) {
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->reject();
            return;
        }
        Step step = std::move(steps.front());
        steps.pop_front();
        // Run outside the timer's own call: the step may open its own loop.
        QTimer::singleShot(0, w, [step, w] { step(w); });
    }

    QTimer timer;
    std::deque<Step> steps;
};

// A rig behind the OS drive layer and the service scanned over it.
class RigService
{
public:
    RigService()
    {
        ResetDeviceLayer();
        SetRequestSignature(guard::kRequestSignature);
        SetDeviceSleepHook([](int) {});
    }

    ~RigService()
    {
        if (rig)
            rig->setIoHook({});
        SetDeviceSleepHook({});
        osdrive::setBackend(nullptr);
        raidApi.setConfiguring(false);
        raidApi.setPasswordFields(0, nullptr, nullptr, nullptr);
        raidApi.setControllerPresent(false);
        QWriteLocker hold(&blocksLock);
        raidApi.controllerCount = 0;
        std::memset(raidApi.blocks, 0, sizeof raidApi.blocks);
    }

    emu::Rig &use(const std::string &preset)
    {
        std::string error;
        auto made = emu::Rig::create(dir.path().toStdString() + "/rig", preset, &error);
        if (!made)
            qFatal("rig: %s", error.c_str());
        rig.emplace(std::move(*made));
        rig->install();
        rescan();
        return *rig;
    }

    // As the monitor does it: the change check takes in the drives as they
    // are now, then the scan.
    int rescan()
    {
        raidApi.checkControllerChange();
        const int count = raidApi.scanControllers();
        raidApi.setControllerPresent(count > 0);
        return count;
    }

    // The drive through which the disk or volume on `port` of `controller` is seen.
    int driveOf(int controller, int port) const
    {
        const emu::Controller c = rig->controller(controller);
        for (const auto &d : rig->drives()) {
            if (d.controller != controller)
                continue;
            if (d.port == port)
                return d.number;
            if (d.raid >= 0 && c.volumes[d.raid])
                for (const auto &m : c.volumes[d.raid]->members)
                    if (m.port == port)
                        return d.number;
        }
        return -1;
    }

    QTemporaryDir dir;
    std::optional<emu::Rig> rig;
};

// Puts `records` into the service as if a scan had found them.
inline void serviceHolds(std::initializer_list<CONTROLLER_INFO> records)
{
    putServiceControllers(records);
    raidApi.setControllerPresent(records.size() > 0);
}

// A rig controller's RAID volumes, as (level, member ports).
using Raids = QList<QPair<int, QList<int>>>;
Q_DECLARE_METATYPE(Raids)

inline Raids raidsOf(const emu::Controller &c)
{
    Raids raids;
    for (const auto &v : c.volumes)
        if (v && v->isRaid()) {
            QList<int> ports;
            for (const auto &m : v->members)
                ports << m.port;
            raids << qMakePair(int(v->level), ports);
        }
    return raids;
}

// Gives a volume of the rig `password` (at most 8 bytes, zero-filled).
inline void setVolumePassword(emu::Rig &rig, int controller, int volume, const QByteArray &password)
{
    rig.edit([&](emu::RigState &s) {
        auto &p = s.controller(controller)->volumes[volume]->password;
        p.fill(0);
        std::copy(password.begin(), password.begin() + std::min<qsizetype>(password.size(), 8), p.begin());
    });
}

inline QPixmap pageBackground()
{
    return QPixmap(QStringLiteral(":/Images/subpage_bg.bmp"));
}

inline QByteArray controllerKey(int c)
{
    const char key[6] = {SELECT_CONTROLLER, static_cast<char>(c), 127, 127, 127, 127};
    return QByteArray(key, 6);
}
