#include "ui/FAcerto.h"

#include "data/UDM.h"
#include "ui/ButtonPictures.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/GridHeaders.h"
#include "ui/Guard.h"
#include "ui/ReceitaModel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {
constexpr int kClientWidth = 839;
constexpr int kClientHeight = 404;

// A group box framed the classic way: an etched line whose top runs through
// the middle of the caption, so that the children, placed from the box's
// top-left corner, lie inside the frame whatever the style.
class FramedGroupBox : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetrics fm(font());
        const QRect frame = rect().adjusted(0, frameTop(), -1, -1);
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(frame.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::Light));
        p.drawRect(frame.adjusted(1, 1, 0, 0));
        const QRect caption(kCaptionLeft, 0, fm.horizontalAdvance(title()) + 4, fm.height());
        p.fillRect(caption, palette().color(backgroundRole()));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, title());
    }

  private:
    static constexpr int kCaptionLeft = 6;
    int frameTop() const { return QFontMetrics(font()).height() / 2; }
};

// The legend's colour sample, a picture to a screen reader.
class LegendSample : public QFrame {
  public:
    using QFrame::QFrame;
};

// A line between groups of controls: nothing to read out, even inside a
// group box, whose title Qt would lend it.
class SeparatorAccessible : public QAccessibleWidget {
  public:
    explicit SeparatorAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Separator) {}
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? QString() : QAccessibleWidget::text(t);
    }
};

// Roles Qt does not give on its own: the window is a window, the legend's
// sample a picture and the bevels separators.
QAccessibleInterface* layoutAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("TFAcerto"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (className != QLatin1String("QFrame"))
        return nullptr;
    auto* frame = static_cast<QFrame*>(object);
    if (dynamic_cast<LegendSample*>(frame))
        return new QAccessibleWidget(frame, QAccessible::Graphic);
    if (frame->frameShape() == QFrame::VLine || frame->frameShape() == QFrame::HLine)
        return new SeparatorAccessible(frame);
    return nullptr;
}

QLabel* label(QWidget* parent, const QString& name, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(x, y);
    l->adjustSize();
    return l;
}

QFrame* bevel(QWidget* parent, const QString& name, int x, int y, int w, int h) {
    auto* b = new QFrame(parent);
    b->setObjectName(name);
    b->setFrameShape(QFrame::VLine);
    b->setFrameShadow(QFrame::Sunken);
    b->setGeometry(x, y, w, h);
    return b;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& text,
                    const QString& picture, QSize size, int x, int y) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setIcon(buttonIcon(picture));
    b->setIconSize(size);
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setGeometry(x, y, 115, 25);
    return b;
}
} // namespace

QFont TFAcerto::windowFont() {
    // The layout's sizes were drawn for an 11-pixel sans serif averaging
    // about 5.7 pixels a character (labels, titles, ten-digit numbers). A
    // narrow sans at 12 pixels has that average and the same height of
    // capitals. Full hinting would round every advance to whole pixels,
    // which crowds this face's letters and makes the widths the hinter's.
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial Narrow"),
                      QStringLiteral("Nimbus Sans Narrow")});
    font.setPixelSize(12);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    font.setStyleStrategy(QFont::PreferQuality);
    return font;
}

void TFAcerto::buildLayout() {
    setObjectName(QStringLiteral("FAcerto"));
    setWindowTitle(QStringLiteral("Acerto (Versão 2.0.1.0 acima)"));
    const QFont font = windowFont();
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    m_cellFont = font;
    m_cellBoldFont = font;
    m_cellBoldFont.setBold(true);

    GroupBox1 = new FramedGroupBox(QStringLiteral("Pesquisar"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setBackgroundRole(QPalette::Button);
    GroupBox1->setGeometry(0, 332, kClientWidth, 72);
    Label2 = label(GroupBox1, QStringLiteral("Label2"), QStringLiteral("De:"), 15, 34);
    dtInicio = new DateField(GroupBox1);
    dtInicio->setGeometry(39, 29, 121, 21);
    Label3 = label(GroupBox1, QStringLiteral("Label3"), QStringLiteral("até:"), 172, 33);
    dtFim = new DateField(GroupBox1);
    dtFim->setGeometry(194, 29, 121, 21);
    Bevel2 = bevel(GroupBox1, QStringLiteral("Bevel2"), 334, 14, 2, 50);
    Label1 = label(GroupBox1, QStringLiteral("Label1"), QStringLiteral("Legenda"), 352, 15);
    QFont bold = font;
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->adjustSize();
    Shape1 = new LegendSample(GroupBox1);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(352, 35, 10, 12);
    Shape1->setStyleSheet(
        QStringLiteral("background-color: rgb(252, 253, 189); border: 1px solid black;"));
    Label4 =
        label(GroupBox1, QStringLiteral("Label4"), QStringLiteral("Campos alteráveis"), 368, 34);
    Label5 =
        label(GroupBox1, QStringLiteral("Label5"), QStringLiteral("Alterna foco (F4) "), 353, 50);
    Bevel1 = bevel(GroupBox1, QStringLiteral("Bevel1"), 701, 14, 2, 49);
    // In the free space before the buttons, so that nothing else moves.
    LabelLeitura = new QLabel(GroupBox1);
    LabelLeitura->setObjectName(QStringLiteral("LabelLeitura"));
    LabelLeitura->setGeometry(466, 34, 228, 13);
    BitBtn1 = button(GroupBox1, QStringLiteral("BitBtn1"), QStringLiteral("&Pesquisar (F3)"),
                     QStringLiteral(":/magnifier.xpm"), QSize(19, 18), 715, 13);
    BitBtn2 = button(GroupBox1, QStringLiteral("BitBtn2"), QStringLiteral("Atualizar Qtde (F5)"),
                     QStringLiteral(":/check.xpm"), QSize(16, 16), 715, 38);

    DBGrid1 = new DbGrid(&DM->QReceita, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(0, -1, kClientWidth, 333);
    DBGrid1->setFont(font);
    paintCornerInTitleColour(DBGrid1);
    QHeaderView* titles = DBGrid1->horizontalHeader();
    const QFontMetrics fm(font);
    // Rows are as high as the text plus 3 pixels: there are no row lines.
    DBGrid1->verticalHeader()->setDefaultSectionSize(fm.height() + 3);
    titles->setFixedHeight(fm.height() + 5);
    const int widths[ReceitaModel::kColumnCount] = {72, 166, 150, 132, 58, 81, 0, 64};
    for (int c = 0; c < ReceitaModel::kColumnCount; ++c)
        titles->resizeSection(c, widths[c]);
    // The sold quantity's width follows its field: ten digits, or its title.
    const int digits = 10 * fm.horizontalAdvance(QLatin1Char('0')) + 4;
    const int title = fm.horizontalAdvance(ReceitaModel::titleOf(6)) + 4;
    titles->resizeSection(6, std::max(digits, title));
    DBGrid1->onDrawColumnCell = [this](QPainter* p, const QRect& r, int col, ReceitaField f,
                                       bool selected, int row) {
        DBGrid1DrawColumnCell(p, r, col, f, selected, row);
    };

    setAccessibleNames();

    setTabOrder(dtInicio, dtFim);
    setTabOrder(dtFim, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, DBGrid1);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn2Click(); }); });
    dtInicio->onKeyPress = [this](QChar key) { dtInicioKeyPress(key); };
    dtFim->onKeyPress = [this](QChar key) { dtFimKeyPress(key); };
    dtInicio->setFocus();
}

void TFAcerto::setAccessibleNames() {
    // What a screen reader announces; end-to-end tests find controls by these:
    //   window            its title
    //   dtInicio, dtFim   "Data inicial", "Data final" (field and its editor);
    //                     drop-down buttons "Abrir calendário da data inicial"
    //                     and "... da data final"; the popup "Calendário"
    //   DBGrid1           "Receitas"; cells and titles by their text
    //   BitBtn1, BitBtn2  their captions
    //   Shape1            "Amostra: campos alteráveis"
    //   Label2, Label3    name the date fields (buddies)
    // Object names are the member names; a date field's parts add "Editor",
    // "Button" and "Calendar".
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(layoutAccessible);
        return true;
    }();
    (void)factoryInstalled;
    setAccessibleName(windowTitle());
    dtInicio->setNames(QStringLiteral("dtInicio"), QStringLiteral("Data inicial"),
                       QStringLiteral("Abrir calendário da data inicial"));
    dtFim->setNames(QStringLiteral("dtFim"), QStringLiteral("Data final"),
                    QStringLiteral("Abrir calendário da data final"));
    Label2->setBuddy(dtInicio);
    Label3->setBuddy(dtFim);
    DBGrid1->setAccessibleName(QStringLiteral("Receitas"));
    Shape1->setAccessibleName(QStringLiteral("Amostra: campos alteráveis"));
    BitBtn1->setAccessibleName(QStringLiteral("Pesquisar (F3)"));
    BitBtn2->setAccessibleName(QStringLiteral("Atualizar Qtde (F5)"));
}
