#pragma once
// The backup page (view 4): a title, a sentence, "Alle sichern" that backs up every device of the store, the
// result grid in its backup kind (the present devices with an installed driver grouped by class, each with a
// "Sichern" button), and the driver details of the clicked device at the bottom. The backups themselves run in the main frame
// (FrameCommands()->BackupDrivers), which always gets a map of its own.
#include "ui/controls/TransparentButton.h"
#include "ui/grid/ScanResultGridControl.h"
#include "ui/views/PageView.h"

#include <QString>

class CDataStore;
class CDeviceInfo;
class CDriverInfoCtrl;
class CStaticGradientHeader;

class CBackupDialog : public CPageView, public ISelectionHandler
{
    Q_OBJECT

public:
    // Control ids (object names).
    static constexpr int kTitleId = 1112;
    static constexpr int kSentenceId = 1118;
    static constexpr int kHintId = 1225;
    static constexpr int kGridId = 3;
    static constexpr int kBackupAllId = 1169;

    // store: where the devices come from; none is the program's store.
    explicit CBackupDialog(QWidget* parent = nullptr, CDataStore* store = nullptr);

    void OnInitialUpdate() override;
    int ViewId() const override { return 4; }

    // "Alle sichern": every device of the store, listed or not, in a map of the frame's own.
    void OnBackupAll();
    // A device row was clicked.
    void OnSelect(CDeviceInfo* device) override;

    CScanResultGridControl* Grid() const { return m_grid; }
    CTransparentButton* BackupAllButton() const { return m_backupAll; }
    CDriverInfoCtrl* Details() const { return m_details; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CDataStore& Store() const;
    void PlaceChildren();

    CDataStore* m_store;
    CStaticGradientHeader* m_title = nullptr;
    CStaticGradientHeader* m_sentence = nullptr;
    CStaticGradientHeader* m_hint = nullptr;
    CScanResultGridControl* m_grid = nullptr;
    CTransparentButton* m_backupAll = nullptr;
    CDriverInfoCtrl* m_details = nullptr;
    bool m_initialised = false;
};
