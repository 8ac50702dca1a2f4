// SPDX-License-Identifier: GPL-3.0-or-later
// The interface the GNOME Shell extension calls, read from its one description,
// app.quillory.Quillory.ShellSensor.xml (beside this file; the build puts its text into the library, and a copy
// into the extension, which builds its proxy from it). The service answers introspection with that text and
// takes a call only when its arguments have the signature written there, so the two sides cannot drift apart
// unnoticed.
#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace quillory::gnome {

class ShellSensorInterface {
public:
    // The interface as the build read it (parsed once).
    [[nodiscard]] static const ShellSensorInterface& described();

    // The <interface> element, as introspection gives it.
    [[nodiscard]] const QString& introspection() const { return introspection_; }
    // A method's input signature ("asddxb"), or nothing for a method the interface does not have.
    [[nodiscard]] std::optional<QString> methodSignature(const QString& method) const;
    // A property's type ("a(sbb)"), or nothing for a property the interface does not have.
    [[nodiscard]] std::optional<QString> propertyType(const QString& property) const;
    [[nodiscard]] QStringList methods() const { return methods_.keys(); }
    [[nodiscard]] QStringList properties() const { return properties_.keys(); }

    // Parses an interface description; an empty interface for text that is not one.
    [[nodiscard]] static ShellSensorInterface parse(const QString& xml);

private:
    QString introspection_;
    QHash<QString, QString> methods_;
    QHash<QString, QString> properties_;
};

} // namespace quillory::gnome
