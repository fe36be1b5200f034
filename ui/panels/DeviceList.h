#pragma once
// The home view's device list: a tree with the computer at its root, one node per device class and one leaf
// per device of the store, and the driver details of the selected device below it.
//
// Items keep the device's hardware identifier by value (Qt::UserRole); a selection looks the record up in the
// store at that moment, so the tree never holds a pointer into a record.
#include <QString>
#include <QTreeWidget>
#include <QWidget>

#include <map>

class CDataStore;
class CDeviceInfo;
class CDriverInfoCtrl;

// The tree control of the page: a tree with dotted lines between its items.
class CDeviceTreeCtrl : public QTreeWidget
{
    Q_OBJECT

public:
    using QTreeWidget::QTreeWidget;

protected:
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
};

class CDeviceTree : public QWidget
{
    Q_OBJECT

public:
    // Control id of the tree (its object name).
    static constexpr int kTreeId = 1083;
    // Height of the details strip at 96 DPI.
    static constexpr int kDetailsHeight = 77;

    // store: where the devices come from; none is the program's store.
    explicit CDeviceTree(QWidget* parent = nullptr, CDataStore* store = nullptr);

    // Builds the tree and the details from the store; once.
    void OnInitDialog();

    QTreeWidget* Tree() const { return m_tree; }
    // The item under the pointer (drawn underlined in the hot-tracking colour), or none.
    QTreeWidgetItem* HotItem() const { return m_hot; }
    void SetHotItem(QTreeWidgetItem* item);
    QTreeWidgetItem* RootItem() const { return m_root; }
    CDriverInfoCtrl* Details() const { return m_details; }

    // The texts compared when the tree sorts the children of an item: without regard to case or accents,
    // then by the texts' code units.
    static bool SortsBefore(const QString& a, const QString& b);
    // The root's text: the host name directly followed by "(" + operating system + ")".
    static QString RootText(const QString& hostName, const QString& osName);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CDataStore& Store() const;
    void CreateTree();
    void AddRootItem();
    void FillTree();
    void PlaceChildren();
    void OnTreeSelChanged(QTreeWidgetItem* current);

    CDataStore* m_store;
    CDeviceTreeCtrl* m_tree = nullptr;
    QTreeWidgetItem* m_root = nullptr;
    QTreeWidgetItem* m_hot = nullptr;
    std::map<QString, QTreeWidgetItem*> m_classNodes; // setup class name -> its node
    CDriverInfoCtrl* m_details = nullptr;
    bool m_initialised = false;
};
