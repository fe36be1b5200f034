#pragma once
// The scan results view's tab bar: Outlook-style tabs stacked over the whole width, 33 pixels high each, with
// the active tab's page right under its tab: the tabs up to the active one at the top, the others at the
// bottom. The visual style paints the tabs (background, marker and title font) and asks the bar which tab is
// active (IsActiveTabRect). A click on a tab activates it.
#include "ui/style/DriverStyle.h"

#include <QWidget>

#include <vector>

class CScanResultHeaderBar : public QWidget, public IResultTabBar
{
    Q_OBJECT
public:
    static constexpr int kTabHeight = 33;

    explicit CScanResultHeaderBar(QWidget* parent = nullptr, int controlId = 59392);

    // Adds a page with its caption; the bar takes the page as its child. Returns the tab's index.
    int AddTab(QWidget* page, const QString& caption);
    int TabCount() const { return static_cast<int>(m_tabs.size()); }
    QWidget* Page(int index) const;
    QString Caption(int index) const;
    int ActiveTab() const { return m_active; }
    // Shows the tab's page under its tab; emits currentChanged when the tab changes.
    void SetActiveTab(int index);
    // Where a tab stands in the bar.
    QRect TabRect(int index) const;

    // Every tab that was made active, in order (the first tab added counts), for diagnostics and tests.
    const std::vector<int>& Activations() const { return m_activations; }

    // IResultTabBar
    bool IsActiveTabRect(const QRect& tabRect) const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Relayout();
    QRect PageRect() const;

    struct Tab
    {
        QWidget* page;
        QString caption;
    };
    std::vector<Tab> m_tabs;
    int m_active = -1;
    std::vector<int> m_activations;
};
