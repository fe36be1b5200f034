#pragma once
// The program's own modal message box: white, the text centred at the top in Segoe UI 15/500, and one or two
// of the program's buttons. It keeps its template's size for a text that fits; for a longer text it grows,
// up to the screen, so that every line shows, and its buttons keep their places at the bottom right. A word
// wider than the screen (a long path) goes on over several lines, broken after its separators. Style decides
// the buttons and the answer:
//   8                       "Herunterladen" / "&Abbrechen": 5 for "Herunterladen", 4 otherwise
//   4 bit set (except 6)    "Ja" / "Nein": 6 for "Ja", 7 for "Nein", Esc and the close box
//   anything else           "OK": 1 for "OK", 2 for Esc and the close box
// The show functions may be called from any thread: the box always runs on the user-interface thread and the
// calling thread waits for its answer. ShowAppMessage and ShowAppMessageById are the engine's functions
// (engine/EngineHooks.h); InstallAppMessages makes them show this box.
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class CCustomStatic;
class CTransparentButton;

class CMessageBox : public QDialog
{
    Q_OBJECT

public:
    enum class Kind
    {
        Ok,
        YesNo,
        DownloadOffer,
    };
    static Kind KindOf(int style);
    // The answer of a box that was closed without a choice (or could not be shown).
    static int NoAnswer(int style);
    // The text with the blanks inside its paths made unbreakable, so that a line never ends inside a folder's
    // name at a blank: the path then breaks after its separators when it is wider than the box. A path starts
    // with '/' at a line's start, after a blank or after „; it runs to its closing “, or else to the end of its
    // line, but not past a word that ends in ':', ';' or ',' (a reason follows), nor, in a line that ends a
    // sentence, past its last word that holds a '/'.
    static QString KeepPathsTogether(const QString& text);
    // The text with the blanks inside a short quoted term („nicht geprüft“: at most three words and no path),
    // and the blank between a number and the word after it ("1479 Treiber"), made unbreakable, so that
    // neither is split over two lines.
    static QString KeepTermsTogether(const QString& text);

    // Builds the box with the given style; all callers pass no parent. User-interface thread only.
    CMessageBox(QWidget* parent, int style);

    // Shows the box modally with the text and the caption as its title; returns the style's answer.
    int Show(const QString& text, const QString& caption);
    // Sets the box up as Show does, without showing it (the gallery renders it so).
    void Prepare(const QString& text, const QString& caption);

    int Style() const { return m_style; }
    QString Text() const { return m_text; }
    QString Caption() const { return m_caption; }
    // Control 1 to 4.
    CTransparentButton* Button(int id) const;
    CCustomStatic* TextPane() const { return m_textPane; }

    // Called on the user-interface thread each time a box has been shown; tests and the gallery use it to
    // look at the box and to answer it.
    using ShownHook = std::function<void(CMessageBox& box)>;
    static void SetShownHook(ShownHook hook);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    void reject() override;

private:
    void InitDialog();
    // Sizes the box and its text pane for the text; returns how much the box grew beyond its template.
    QSize FitToText();
    void CentreOverOwnerOrScreen();

    int m_style;
    QString m_text;
    QString m_caption;
    CTransparentButton* m_button1;
    CCustomStatic* m_textPane;
    CTransparentButton* m_button2;
    CTransparentButton* m_button3;
    CTransparentButton* m_button4;
    bool m_yesPressed = false;
};

// Shows a box with a caption of the caller's and returns its answer; any thread.
int ShowMessageBox(const QString& caption, const QString& text, int style);

// Makes the engine's ShowAppMessage and ShowAppMessageById show this box (caption "Brenvik Drivers").
void InstallAppMessages();

// A test hook consulted before any box is shown, on the calling thread: an answer is returned at once without
// a box; no answer shows the box.
using MessageBoxObserver =
    std::function<std::optional<int>(const QString& caption, const QString& text, int style)>;
void SetMessageBoxObserver(MessageBoxObserver observer);
