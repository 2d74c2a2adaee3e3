#pragma once

#include "gui/ControlIds.h"
#include "gui/DialogUnits.h"

#include <QString>
#include <Qt>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace tarvik {

// Puts controls on a parent at their positions in dialog units, each named after its identifier.
class ControlBuilder {
public:
    // An open drop-down list shows this many rows and scrolls through the rest.
    static constexpr int kDropDownRows = 20;

    ControlBuilder(QWidget* parent, const DialogUnits& du) : parent_(parent), du_(du) {}

    template <class W> W* Place(W* w, ControlId id, int x, int y, int width, int height) {
        w->setObjectName(ControlName(id));
        w->setGeometry(du_.Rect(x, y, width, height));
        return w;
    }
    QGroupBox* Group(const QString& caption, int x, int y, int width, int height);
    // A text the window fills in (status, serial number, counters).
    QLabel* Static(ControlId id, const QString& text, int x, int y, int width, int height,
                   Qt::Alignment align = Qt::AlignLeft);
    // A fixed text that labels no single control.
    QLabel* Text(const QString& text, int x, int y, int width, int height,
                 Qt::Alignment align = Qt::AlignLeft);
    // The caption of control, from x over width, vertically centred on the control whatever the two
    // heights. It becomes the control's label for assistive technology, and a drop-down list's name.
    QLabel* Caption(QWidget* control, const QString& text, int x, int width,
                    Qt::Alignment align = Qt::AlignRight);
    QPushButton* Button(ControlId id, const QString& text, int x, int y, int width, int height);
    QLineEdit* Edit(ControlId id, int x, int y, int width, int height);
    // A drop-down list in its natural closed height; open, it scrolls after kDropDownRows rows.
    QComboBox* DropDown(ControlId id, int x, int y, int width);
    // A checkable "Show" button for a masked edit: while it is down the edit shows what was typed, so the
    // operator can check a key before it is used. name is what assistive technology calls it.
    QToolButton* ShowToggle(QLineEdit* secret, ControlId id, const QString& name, int x, int y, int width,
                            int height);

private:
    QLabel* NewLabel(const QString& text, Qt::Alignment align);
    // Fonts here run wider than the layout's units assume: a caption grows away from the control it labels
    // rather than being cut.
    static void Widen(QLabel* label, Qt::Alignment align);

    QWidget* parent_;
    const DialogUnits& du_;
};

} // namespace tarvik
