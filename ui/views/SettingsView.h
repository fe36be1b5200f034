#pragma once
// The settings page (view 5): the download and backup folders with their folder choosers, the update check
// at start, start at logon, and the proxy for the web requests. "Speichern" checks the whole form first,
// creates a download or backup folder that does not exist yet, and only then copies it into the store and
// writes the settings file (which also applies start at logon); a rejected form changes neither the store nor
// the file.
#include "ui/views/PageView.h"

#include <QString>

class CDataStore;
class CStaticGradientHeader;
class CTransparentButton;
class CTransparentStatic2;
class QCheckBox;
class QLineEdit;

class CSettingsView : public CPageView
{
    Q_OBJECT
public:
    // The page over the program's store.
    explicit CSettingsView(QWidget* parent = nullptr);
    // The page over a store of the caller's (tests).
    explicit CSettingsView(CDataStore& store, QWidget* parent = nullptr);

    int ViewId() const override { return 5; }
    void OnInitialUpdate() override;

    // The commands (public for tests).
    void OnSave();
    void OnBrowseDownloadFolder();
    void OnBrowseBackupFolder();
    void OnUseProxy();
    void OnSettingChanged();

    // The form's values as the controls hold them.
    struct Form
    {
        QString backupFolder;       // 1150
        QString downloadFolder;     // 1149
        bool checkUpdate = false;   // 1006
        bool startupLaunch = false; // 1146
        bool useProxy = false;      // 1081
        QString proxyServer;        // 1139
        QString proxyPort;          // 1141, digits as typed
        QString proxyUserName;      // 1143
        QString proxyPassword;      // 1115
    };
    Form ReadForm() const;

    // Our own messages for what the form cannot hold.
    static const QString kBadPortText;
    static const QString kRelativeFolderText;
    static QString BadFolderText(const QString& folder, const QString& reason);
    // Why a folder cannot be used, without changing anything: empty, relative, a link, or a file; empty when
    // it is a folder or does not exist yet.
    static QString FolderFault(const QString& folder);
    // Creates a folder that does not exist yet, with its parents; why it cannot be used, or empty.
    static QString CreateFolder(const QString& folder);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Build();
    void InitHeaders();
    void InitLabels();
    void InitButtons();
    void ReadSettings();
    void EnableProxyControls();
    void WriteForm(const Form& form);
    // Checks the form; on a fault shows its message, puts the focus on its field and returns false.
    // Folders written with "~/" are made whole in form.
    bool Validate(Form& form, int* port);
    bool ValidateProxy(const Form& form, int* port);

    CDataStore& m_store;

    CStaticGradientHeader* m_header = nullptr;        // 1135
    CStaticGradientHeader* m_proxyHeader = nullptr;   // 1136
    QCheckBox* m_checkUpdate = nullptr;               // 1006
    QCheckBox* m_startupLaunch = nullptr;             // 1146
    CTransparentStatic2* m_downloadCaption = nullptr; // 1173
    QLineEdit* m_downloadFolder = nullptr;            // 1149
    CTransparentButton* m_browseDownload = nullptr;   // 1216
    CTransparentStatic2* m_backupCaption = nullptr;   // 1174
    QLineEdit* m_backupFolder = nullptr;              // 1150
    CTransparentButton* m_browseBackup = nullptr;     // 1059
    QCheckBox* m_useProxy = nullptr;                  // 1081
    CTransparentStatic2* m_serverLabel = nullptr;     // 1138
    QLineEdit* m_proxyServer = nullptr;               // 1139
    CTransparentStatic2* m_portLabel = nullptr;       // 1140
    QLineEdit* m_proxyPort = nullptr;                 // 1141
    CTransparentStatic2* m_userLabel = nullptr;       // 1142
    QLineEdit* m_proxyUser = nullptr;                 // 1143
    CTransparentStatic2* m_passwordLabel = nullptr;   // 1144
    QLineEdit* m_proxyPassword = nullptr;             // 1115
    CTransparentButton* m_save = nullptr;             // 1151
};
