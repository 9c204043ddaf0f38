#pragma once
// While the user types, the edited document stays where it is: any key
// pressed in any of the program's windows (docks floating or not, a key held
// down included) holds it until keyQuietMs() after the last one. A preset
// switch the device reports meanwhile is asked about once the hands rest, so
// a box that comes up takes none of the keys meant for the text being typed.

#include <QObject>
#include <QTimer>

#include <memory>

class IPrompt;

class TypingHold : public QObject {
    Q_OBJECT
public:
    // Listens to the whole application; holds through prompt.
    explicit TypingHold(IPrompt& prompt, QObject* parent = nullptr);
    ~TypingHold() override;
    bool isHolding() const { return held_ != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IPrompt& prompt_;
    std::shared_ptr<void> held_;
    QTimer quiet_;
};
