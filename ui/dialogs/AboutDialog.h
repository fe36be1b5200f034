#pragma once
// The about box: the header picture, the product's version, its name with a short description, the maker's
// notice line, three links to the maker's web site and an OK button, on white. Modal; the frame runs it with
// DoModal. The links open through CHyperLink's opener (the browser launch the application installs).
#include <QDialog>
#include <QString>

class CHyperLink;
class CTransparentButton;
class CTransparentStatic2;
class QLabel;

class CAboutDialog : public QDialog
{
    Q_OBJECT

public:
    // The product version shown is read from the running executable's version resource ("0.0.0.0" without
    // one).
    explicit CAboutDialog(QWidget* parent = nullptr);

    // Shows the box and returns when it is closed.
    int DoModal();

    // The maker's rights notice (control 1190).
    static QString NoticeText();

    QLabel* Picture() const { return m_picture; }
    CTransparentStatic2* VersionLabel() const { return m_versionLabel; }
    CTransparentStatic2* VersionValue() const { return m_versionValue; }
    CTransparentStatic2* ProductName() const { return m_productName; }
    CTransparentStatic2* Description() const { return m_description; }
    CTransparentStatic2* Notice() const { return m_notice; }
    CHyperLink* AgreementLink() const { return m_agreementLink; }
    CHyperLink* PrivacyLink() const { return m_privacyLink; }
    CHyperLink* UninstallLink() const { return m_uninstallLink; }
    CTransparentButton* OkButton() const { return m_okButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void InitDialog();

    QLabel* m_picture;
    CTransparentStatic2* m_versionLabel;
    CTransparentStatic2* m_versionValue;
    CTransparentStatic2* m_description;
    CTransparentStatic2* m_productName;
    CTransparentStatic2* m_notice;
    CHyperLink* m_agreementLink;
    CHyperLink* m_privacyLink;
    CHyperLink* m_uninstallLink;
    CTransparentButton* m_okButton;
};
