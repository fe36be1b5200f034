#pragma once
// The home view's "System" page: a headline that the computer has been identified and seven labelled values
// of the machine description (manufacturer, model, operating system, memory, processor, physical and logical
// processors), read once when the page is set up.
#include "engine/DataManager.h"

#include <QWidget>

class CSystemDetails;
class CTransparentStatic2;

class CSystemInformation : public QWidget, public ICallbackHandler
{
    Q_OBJECT

public:
    // details: the description to show; none shows the store's (CDataStore::GetSystemDetails).
    explicit CSystemInformation(QWidget* parent = nullptr, const CSystemDetails* details = nullptr);
    ~CSystemInformation() override;

    // Sets the texts from the description and registers for notifications; once.
    void OnInitDialog();

    // The template's size in pixels (347 x 225 dialog units of its "Segoe UI" 10 font).
    static QSize TemplateSize();
    // A template rectangle of this page in pixels.
    static QRect UnitsToPixels(const QRect& units);

    // ICallbackHandler: only repaints; the texts are not read again.
    void OnStatusChanged() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const CSystemDetails* m_details;
    bool m_initialised = false;
    bool m_registered = false;
};
