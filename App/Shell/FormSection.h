// SPDX-License-Identifier: GPL-3.0-or-later
// One section of the settings form: a header above a rounded group whose rows are separated by hairlines.
// A row is a label with its control at the trailing edge, a full-width widget, or an explanatory note in
// the small secondary text that closes a section.
//
// Rows are laid out one by one rather than in label and field columns: the labels differ a lot in length
// (from "Mode" to a whole sentence), and a shared label column would push every control off its row.
#pragma once

#include "Toolkit/IslandTheme.h"

#include <QLabel>
#include <QWidget>

class QVBoxLayout;

namespace quillory::shell {

class FormSection final : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header, QWidget* parent = nullptr);

    // A label at the leading edge and `control` at the trailing edge; the label wraps when it must.
    QLabel* addRow(const QString& label, QWidget* control, Qt::Alignment controlAlignment = Qt::AlignVCenter);
    // A widget across the whole row.
    void addWideRow(QWidget* widget);
    // The note that closes a section.
    QLabel* addNote(const QString& text);

    [[nodiscard]] QString header() const { return header_->text(); }
    [[nodiscard]] QWidget* group() const { return group_; }

private:
    QLabel* header_;
    QWidget* group_;
    QVBoxLayout* rows_;
};

// A wrapping label in the shell's text style: `secondary` for notes and headers.
[[nodiscard]] QLabel* makeShellLabel(const QString& text, double pixelSize, bool secondary,
                                     island::FontWeight weight = island::FontWeight::regular,
                                     QWidget* parent = nullptr);

} // namespace quillory::shell
