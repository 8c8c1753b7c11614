#pragma once
#include "data/ReceitaFields.h"

#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>

class QGroupBox;
class QLabel;
class QFrame;
class QPushButton;
class DateField;
class DbGrid;
class ReceitaDataset;

// What the window runs while it is created: reads the settings, configures
// and opens the data module's connection and stores the branch code. It
// throws AppError for the start-up dialog; what it stored before stays.
using WindowStartup = std::function<void(QByteArray& codLogica)>;

// The correction window: date range, legend, the two commands and the grid.
class TFAcerto : public QWidget {
    Q_OBJECT
  public:
    // Creates the window over the data module `DM` and runs FormCreate.
    explicit TFAcerto(const WindowStartup& startup, QWidget* parent = nullptr);
    ~TFAcerto() override;

    QGroupBox* GroupBox1;
    QLabel* Label2;
    DateField* dtInicio;
    QLabel* Label3;
    DateField* dtFim;
    DbGrid* DBGrid1;
    QFrame* Bevel1;
    QFrame* Bevel2;
    QLabel* Label1;
    QFrame* Shape1;
    QLabel* Label4;
    QLabel* Label5;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    // How the reading of a search goes: the rows read so far, then the
    // count, or that the list is incomplete.
    QLabel* LabelLeitura;

    void FormKeyPress(QChar key);
    void BitBtn1Click();
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void BitBtn2Click();
    void FormCreate(const WindowStartup& startup);
    void DBGrid1DrawColumnCell(QPainter* painter, const QRect& rect, int dataCol,
                               ReceitaField field, bool selected, int row);
    void dtInicioKeyPress(QChar key);
    void dtFimKeyPress(QChar key);

    // The font of the window and its grid, in place of the design's.
    static QFont windowFont();

    const QByteArray& codLogica() const { return FCodLogica; }
    // True while the apply runs; it opens the message loop when it drains
    // the input that waited behind its writing.
    bool commandRunning() const { return m_commandRunning; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void rowsCame();
    void readingEnded();
    void showReading();
    void buildLayout();
    void setAccessibleNames();
    void refuseIfBusy();
    void drainInput();
    ReceitaDataset& dataset() const;

    QByteArray FCodLogica;
    bool m_commandRunning = false;
    bool m_awaitingRows = false;   // the search's first rows take the focus
    bool m_searchFromGrid = false; // where a failed search leaves the focus
    QEvent* m_forwardedKey = nullptr;
    QPointer<QWidget> m_droppedPress;
    bool m_centred = false;
    QFont m_cellFont;
    QFont m_cellBoldFont;
    QString m_cellText;
};

extern TFAcerto* FAcerto;
