#pragma once
// The driver status panel's info block on white: a 54 x 54 picture at the left, a title, a body text with a
// count drawn in bold right after the body's lead words (the body keeps blanks there), a subtitle and a
// footer.
#include "ui/common/Pictures.h"

#include <QFont>
#include <QString>
#include <QWidget>

class CStaticInfoControl : public QWidget
{
    Q_OBJECT

public:
    explicit CStaticInfoControl(QWidget* parent = nullptr);

    // Stores the texts, loads bitmap pictureId and makes it the picture (RGB(192, 192, 192) transparent).
    void SetInfo(const QString& title, const QString& lead, const QString& body, const QString& subtitle,
                 const QString& footer, int pictureId, QString count);

    QString Title() const { return m_title; }
    QString Lead() const { return m_lead; }
    QString Body() const { return m_body; }
    QString Subtitle() const { return m_subtitle; }
    QString Footer() const { return m_footer; }
    QString Count() const { return m_count; }
    int PictureId() const { return m_pictureId; }
    const KitImageList& Picture() const { return m_picture; }

    // Where the texts start (left, top) and the picture stands, as the next paint places them.
    struct Layout
    {
        QPoint picture;
        QRect text; // left, top and right of the title and body; the subtitle and footer start 40 lower
    };
    Layout ComputeLayout() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_lead;
    QString m_body;
    QString m_title;
    QString m_footer;
    QString m_subtitle;
    int m_pictureId = 0;
    QString m_count;
    QColor m_bodyColour{0, 0, 0};
    QColor m_titleColour{153, 74, 74};
    QColor m_footerColour{0, 0, 0};
    QColor m_subtitleColour{102, 149, 71};
    KitImageList m_picture;
    QFont m_countFont;
    QFont m_bodyFont;
    QFont m_titleFont;
    QFont m_footerFont;
    QFont m_subtitleFont;
};
