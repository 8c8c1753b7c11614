#pragma once
#include "app/Startup.h"
#include "data/UDM.h"
#include "support/DbFixture.h"
#include "support/ScriptedBoxes.h"

#include <QByteArray>
#include <QDate>
#include <QModelIndex>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class TFAcerto;
class DbGrid;
class QWidget;

namespace testdb {

// A scratch database of one test program, with the sales system's six tables.
class ScratchDatabase {
  public:
    explicit ScratchDatabase(const QByteArray& name);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    // Empty tables again, as the schema script creates them.
    void reload();
    // `count` copies of the sale line `line`, each with its own records;
    // numlanc runs on from the line's. Fast for thousands of lines.
    void insertCopies(const SaleLine& line, int count);
    // Sale lines 1..count of the default line, "Produto i" with quantity i.
    void insertNumbered(int count);

    AdminDb& admin() { return *m_admin; }
    const QByteArray& name() const { return m_name; }

  private:
    QByteArray m_name;
    std::unique_ptr<AdminDb> m_admin;
};

} // namespace testdb

// The correction window as the program builds it: a data module connected to
// the scratch database through a settings file (password scrambled as the
// installation stores it), and message boxes answered by the test.
class WindowHarness {
  public:
    explicit WindowHarness(const QByteArray& database, const QByteArray& codLogica = "1");
    ~WindowHarness();
    WindowHarness(const WindowHarness&) = delete;
    WindowHarness& operator=(const WindowHarness&) = delete;

    // Shows the window and waits until it is active, so focus works offscreen.
    bool showActive();
    // Sets both dates and runs the search the way the button does; unless
    // `waitForReading` is off, waits for its rows as the search did when it
    // read them all before it returned.
    void search(const QDate& from, const QDate& to);
    // Waits for the end of the search's reading, its rows and end handled.
    void finishReading();
    bool waitForReading = true;
    // Lets the window process what is waiting, as the event loop would.
    static void settle();
    // Sends a key to whatever has the focus, as the keyboard would (then
    // waits for a search it started, as search() does).
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Types text into the grid's current cell (the first character opens the editor).
    void type(const QString& text);
    // Keys pressed while the program does not read its input: they wait in
    // the queue and go to whatever has the focus when the event loop next
    // runs.
    static void pressWhileBlocked(const QList<int>& keys);

    DbGrid* grid() const;
    QModelIndex current() const;
    QModelIndex cell(int row, int column) const;
    // Text the grid shows for a cell (the row's value, not the editor's).
    QString text(int row, int column) const;
    // Whether the focus is in `widget` or one of its children.
    static bool focusIn(const QWidget* widget);

    ScriptedBoxes boxes;
    TDM dm{installConnectionDefaults()};
    QTemporaryDir dir;
    std::unique_ptr<TFAcerto> window;
};
