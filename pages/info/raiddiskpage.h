// The RAID information page: the tree of controllers, RAID volumes and disks
// on the left; the details of the selected item and its disk graphics on the
// right. The page draws only from its own snapshot of the service's
// controller blocks, renewed whenever the main window reports new data.
#pragma once

#include "crkraidapi.h"
#include "records.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QWidget>

class DiskChart;
class QLabel;
class QPixmap;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

// Labels of column 1 of the information table: for a RAID volume, for a disk.
extern const QString raidColumnHeaders[4];
extern const QString diskColumnHeaders[4];

class RaidDiskPage : public QWidget
{
    Q_OBJECT

public:
    // The page as the main window makes it: `background` gives the page's
    // size; `controller` and `raid` are bytes 1 and 2 of the window's current
    // selection key. The first selection it makes is not published.
    RaidDiskPage(const QPixmap &background, unsigned char controller, unsigned char raid,
                 QWidget *parent);
    // A bare page without widgets or data; its slots do nothing.
    explicit RaidDiskPage(QWidget *parent);
    ~RaidDiskPage() override;

    // The selection key of the item last shown (6 bytes, or empty on a bare page).
    QByteArray currentSelection() const { return currentKey; }

signals:
    // The key of an item that the user (or a default choice) selected.
    void SelectedTreeItemChanged(QByteArray listSelectedItemData);

public slots:
    void slotUpdateData();
    void slotRefreshGUIData(bool bNeedDefaultController);
    void slotUpdateSelectedInfo(QByteArray currentItem);
    void slotUpdateRebuildProgress(unsigned char nControllerID, unsigned char nRaidPort,
                                   RAID_PORT *raidPortInfo);

private:
    void buildTree(const QByteArray &key, bool announce, bool selectDefault);
    void selectTreeItem(const QByteArray &key);
    void updateInfoTable(const QByteArray &key);
    void updateDiskChart(const QByteArray &key);

    // Tree
    void addControllerItems(int c, const QByteArray &key, bool announce, bool *found);
    void showNoController();
    void hideCharts();
    // Table
    void clearInfoTable();
    void fillControllerTable(const CONTROLLER_INFO *info);
    void fillItemTable(const QByteArray &key);
    // Charts
    void drawControllerBars(const CONTROLLER_INFO &info);
    void drawRaidBars(const CONTROLLER_INFO &info, int raid);
    void drawDiskPie(const CONTROLLER_INFO &info, int port);
    void drawFreeDiskPie(const CONTROLLER_INFO &info, int port);
    void drawDiskBox(const CONTROLLER_INFO &info, int port, int position);
    void drawSegment(const CONTROLLER_INFO &info, int port, int element, int left, int position,
                     int raid, int member, uint32_t size, bool selected);
    void drawUnused(int port, int element, int left, int width, int position, uint32_t amount,
                    bool outlined);
    int drawAfterFirstArea(int port, int position, uint32_t size1, uint32_t start2, int *trailWidth);
    void drawTrail(int port, int position, int left, int width, uint32_t trail);
    void showLegend(int i, const QBrush &brush, const QString &text);

    // The record of controller c in the snapshot; null outside it.
    const CONTROLLER_INFO *snapshotOf(int c) const;

    const QPixmap *background = nullptr;  // not owned; only its size is read, while the page is built
    QLabel *titleLabel = nullptr;
    QTreeWidget *treeWidget = nullptr;
    QTableWidget *infoTable = nullptr;
    DiskChart *diskCharts[kPorts][5] = {};
    DiskChart *pieChart = nullptr;
    DiskChart *legendCharts[3] = {};
    QLabel *legendLabels[3] = {};
    QLabel *splitterLabel = nullptr;
    QLabel *tableTitleLabel = nullptr;
    QByteArray currentKey;
    bool selectionEcho = false;
    QMutex pageMutex;
    int controllerCount = 0;
    CONTROLLER_BLOCK controllerBlocks[kMaxControllers] = {};
};
