#pragma once
// A blue text that opens an address in the browser when it is clicked: its target address, or its own text
// when no target is set. It draws in the font given with setFont (the underline comes from that font).
#include <QString>
#include <QWidget>

#include <functional>

class CHyperLink : public QWidget
{
    Q_OBJECT

public:
    using Opener = std::function<void(const QString& address)>;

    explicit CHyperLink(QWidget* parent = nullptr);

    void SetURL(const QString& address) { m_url = address; }
    QString URL() const { return m_url; }
    void SetText(const QString& text);
    QString Text() const { return m_text; }
    // The address a click opens.
    QString AddressToOpen() const { return m_url.isEmpty() ? m_text : m_url; }

    // How this link opens addresses; none uses the program-wide opener.
    void SetOpener(Opener opener) { m_opener = std::move(opener); }
    // The program-wide opener. The application installs its browser launch here at start; until then a click
    // opens nothing and says so on standard error.
    static void SetDefaultOpener(Opener opener);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_url;
    QString m_text;
    Opener m_opener;
};
