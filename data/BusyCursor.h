#pragma once

// Shows the busy (hourglass) pointer while alive and restores the previous
// pointer on every way out; nested ones leave it to the outermost. The window
// layer installs the hooks; without them (tests, tools) it does nothing.
class BusyCursor {
  public:
    using Hook = void (*)();
    static void setHooks(Hook push, Hook pop);

    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

  private:
    bool m_shown;
};
