// What a screen reader is told about the window: every control's object
// name, accessible name and role, the labels' buddies, the calendar popup,
// and the grid's titles and cells as table cells.
#include "support/WindowHarness.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"
#include "ui/ReceitaModel.h"

#include <QAccessible>
#include <QCalendarWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {
const QDate kDay(2024, 3, 10);

// Qt keeps and owns the interface returned here, so callers must not delete it. It can be null,
// for instance for a null object.
QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}
} // namespace

// One scratch database serves the whole run, while QtTest calls init and cleanup around every test
// function and every data row, so each starts with reloaded data and a new window.
class AccessibilityTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testdb::ScratchDatabase> db;
    // Declared after the database so that it is destroyed first, should cleanup not have released
    // it already.
    std::unique_ptr<WindowHarness> h;

  private slots:
    // Skipping here makes QtTest pass over all the test functions, so init never meets the null
    // database pointer.
    void initTestCase() {
        if (!testdb::available())
            QSKIP("no test server (ACERTO_TEST_DB_PORT unset)");
        db = std::make_unique<testdb::ScratchDatabase>("acerto_gui_accessibility");
    }
    void init() {
        // The reload comes before the window is built, so no window is open on data being
        // replaced. The grid test relies on it, as it expects exactly the two rows it inserts.
        db->reload();
        h = std::make_unique<WindowHarness>(db->name());
        // A failure here keeps the test function from running. The window has to be active because
        // the grid test waits for keyboard focus.
        QVERIFY(h->showActive());
    }
    void cleanup() { h.reset(); }
    void cleanupTestCase() { db.reset(); }

    void everyControlHasItsNamesAndRole_data() {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("name");
        // Roles are stored as int, and QFETCH must name that same type; the comparison therefore
        // casts the reported role as well.
        QTest::addColumn<int>("role");
        // The object name doubles as the row's tag, so a failure report says which control it
        // concerns.
        const auto row = [](const char* object, const QString& name, QAccessible::Role role) {
            QTest::newRow(object) << QString::fromLatin1(object) << name << int(role);
        };
        row("FAcerto", QStringLiteral("Acerto (Versão 2.0.1.0 acima)"), QAccessible::Window);
        row("GroupBox1", QStringLiteral("Pesquisar"), QAccessible::Grouping);
        row("Label2", QStringLiteral("De:"), QAccessible::StaticText);
        // The date field and its inner editor share one accessible name and differ by role, while
        // the button has a name of its own that says what it opens.
        row("dtInicio", QStringLiteral("Data inicial"), QAccessible::Client);
        row("dtInicioEditor", QStringLiteral("Data inicial"), QAccessible::EditableText);
        row("dtInicioButton", QStringLiteral("Abrir calendário da data inicial"),
            QAccessible::Button);
        row("Label3", QStringLiteral("até:"), QAccessible::StaticText);
        row("dtFim", QStringLiteral("Data final"), QAccessible::Client);
        row("dtFimEditor", QStringLiteral("Data final"), QAccessible::EditableText);
        row("dtFimButton", QStringLiteral("Abrir calendário da data final"), QAccessible::Button);
        row("DBGrid1", QStringLiteral("Receitas"), QAccessible::Table);
        // An empty name is expected for the two separators. That does not clash with
        // noControlIsLeftUnnamed, which asks for a name only from buttons and from widgets that
        // accept focus.
        row("Bevel1", QString(), QAccessible::Separator);
        row("Bevel2", QString(), QAccessible::Separator);
        row("Label1", QStringLiteral("Legenda"), QAccessible::StaticText);
        row("Shape1", QStringLiteral("Amostra: campos alteráveis"), QAccessible::Graphic);
        row("Label4", QStringLiteral("Campos alteráveis"), QAccessible::StaticText);
        // The trailing space is part of the expected name, because the comparison is exact.
        row("Label5", QStringLiteral("Alterna foco (F4) "), QAccessible::StaticText);
        row("BitBtn1", QStringLiteral("Pesquisar (F3)"), QAccessible::Button);
        row("BitBtn2", QStringLiteral("Atualizar Qtde (F5)"), QAccessible::Button);
    }
    void everyControlHasItsNamesAndRole() {
        QFETCH(QString, objectName);
        QFETCH(QString, name);
        QFETCH(int, role);
        QWidget* window = h->window.get();
        // findChild looks at descendants only, so the window's own row, "FAcerto", needs the
        // separate branch.
        QWidget* widget =
            window->objectName() == objectName ? window : window->findChild<QWidget*>(objectName);
        QVERIFY2(widget, qPrintable(objectName));
        QAccessibleInterface* iface = accessible(widget);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(int(iface->role()), role);
    }

    void noControlIsLeftUnnamed() {
        // The window's own controls and those of the search box, with the
        // date fields' parts: every one carries an object name, and every
        // one a reader can stop at carries an accessible name.
        QList<QWidget*> controls;
        // Taking direct children of these four parents leaves out widgets nested deeper, such as
        // the parts inside the grid, which are not held to these rules.
        for (QWidget* parent :
             {static_cast<QWidget*>(h->window.get()), static_cast<QWidget*>(h->window->GroupBox1),
              static_cast<QWidget*>(h->window->dtInicio), static_cast<QWidget*>(h->window->dtFim)})
            controls += parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // Without a lower bound, an empty or shortened list would let the loop below pass while
        // checking little or nothing.
        QVERIFY(controls.size() >= 17);
        for (QWidget* w : controls) {
            QVERIFY2(!w->objectName().isEmpty(), w->metaObject()->className());
            // Buttons are included even when they refuse focus, as a reader can still reach and
            // press them.
            if (w->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton*>(w))
                QVERIFY2(!accessible(w)->text(QAccessible::Name).isEmpty(),
                         qPrintable(w->objectName()));
        }
    }

    void theBitBtn1AccessKeyIsAnnounced() {
        QCOMPARE(accessible(h->window->BitBtn1)->text(QAccessible::Accelerator),
                 QKeySequence(Qt::ALT | Qt::Key_P).toString(QKeySequence::NativeText));
        // The "(F5)" in this button's caption is plain text, not an access key, so no accelerator
        // may be reported.
        QVERIFY(accessible(h->window->BitBtn2)->text(QAccessible::Accelerator).isEmpty());
    }

    void labelsNameTheirDateFields() {
        TFAcerto* w = h->window.get();
        const QList<QPair<QLabel*, QWidget*>> pairs = {{w->Label2, w->dtInicio},
                                                       {w->Label3, w->dtFim}};
        for (const auto& [label, field] : pairs) {
            // Qt derives the label relation from the buddy, but the test checks both: the pointer
            // set on the label, and below it what a reader gets when asking the field.
            QCOMPARE(label->buddy(), field);
            bool labelled = false;
            // A field may report several labelling objects, so one match among them is enough.
            for (const auto& [other, relation] : accessible(field)->relations(QAccessible::Label))
                labelled = labelled || other->object() == label;
            QVERIFY2(labelled, qPrintable(label->text()));
        }
    }

    void theCalendarPopupIsNamed() {
        DateField* field = h->window->dtFim;
        field->openCalendar();
        // Opening may need the event loop, so the check is retried for a while instead of being
        // made once.
        QTRY_VERIFY(field->isCalendarOpen());
        // The calendar widget sits inside a top-level popup; both are checked, since each has an
        // accessible name of its own.
        QWidget* popup = field->calendar()->window();
        QCOMPARE(popup->objectName(), QStringLiteral("dtFimCalendar"));
        QCOMPARE(accessible(popup)->text(QAccessible::Name), QStringLiteral("Calendário"));
        QCOMPARE(accessible(field->calendar())->text(QAccessible::Name),
                 QStringLiteral("Calendário"));
        // Closes the popup before cleanup destroys the window it belongs to.
        popup->hide();
    }

    void gridTitlesAndCellsAreTableCells() {
        // The rows must exist before the search, whose result is what the grid shows.
        db->insertNumbered(2);
        h->search(kDay, kDay);
        // Focus arriving in the grid is taken as the sign that the search has finished; the counts
        // below are read once, without retrying.
        QTRY_VERIFY(h->grid()->hasFocus());
        QAccessibleInterface* grid = accessible(h->grid());
        QAccessibleTableInterface* table = grid->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->columnCount(), ReceitaModel::kColumnCount);
        QCOMPARE(table->rowCount(), 2);
        for (int column = 0; column < ReceitaModel::kColumnCount; ++column) {
            QAccessibleInterface* cell = table->cellAt(1, column);
            QVERIFY(cell);
            QCOMPARE(cell->role(), QAccessible::Cell);
            QCOMPARE(cell->text(QAccessible::Name), h->text(1, column));
            const QList<QAccessibleInterface*> headers =
                cell->tableCellInterface()->columnHeaderCells();
            QCOMPARE(headers.size(), 1);
            // The title is copied out first because the loop below destroys the header interfaces,
            // after which they can no longer be asked.
            const QString title = headers.first()->text(QAccessible::Name);
            // Qt hands the header cells over unregistered: the caller owns them.
            for (QAccessibleInterface* header : headers)
                QAccessible::deleteAccessibleInterface(
                    QAccessible::registerAccessibleInterface(header));
            QCOMPARE(title, ReceitaModel::titleOf(column));
        }
        // Fixed texts back up the comparison with the harness, which could not notice both sides
        // being wrong alike. Indexes count from 0, so row 1 is the second record, "Produto 2".
        QCOMPARE(table->cellAt(1, 1)->text(QAccessible::Name), QStringLiteral("Produto 2"));
        QCOMPARE(table->cellAt(0, 7)->text(QAccessible::Name), QStringLiteral("1"));
    }
};

// Supplies main with an application object and runs the private slots. As the Q_OBJECT class lives
// in a .cpp file, the moc output has to be included after it.
QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
