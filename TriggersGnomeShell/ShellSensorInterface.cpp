// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShellSensorInterface.h"

#include "ShellSensorInterfaceXml.h" // generated from app.quillory.Quillory.ShellSensor.xml

#include <QXmlStreamReader>

namespace quillory::gnome {

// Walks the XML description once, filling one table from method to input signature and one from
// property to type, and cuts out the interface element's text. The built-in description is parsed
// on the first call and kept in a static, so the returned reference outlives the caller. A lookup
// gives nothing for an unknown name, while an empty signature means a known method without inputs.
const ShellSensorInterface& ShellSensorInterface::described() {
    static const ShellSensorInterface interface = parse(QString::fromUtf8(kShellSensorInterfaceXml));
    return interface;
}

std::optional<QString> ShellSensorInterface::methodSignature(const QString& method) const {
    const auto found = methods_.constFind(method);
    return found == methods_.constEnd() ? std::nullopt : std::optional(*found);
}

std::optional<QString> ShellSensorInterface::propertyType(const QString& property) const {
    const auto found = properties_.constFind(property);
    return found == properties_.constEnd() ? std::nullopt : std::optional(*found);
}

ShellSensorInterface ShellSensorInterface::parse(const QString& xml) {
    ShellSensorInterface interface;
    const qsizetype begin = xml.indexOf(QLatin1String("<interface"));
    const QLatin1String endTag("</interface>");
    const qsizetype end = xml.indexOf(endTag, begin);
    if (begin < 0 || end < 0) {
        return interface;
    }
    QXmlStreamReader reader(xml);
    QString method;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (reader.name() == QLatin1String("method")) {
                method = attributes.value(QLatin1String("name")).toString();
                // Entered before its arguments are seen, so a method without inputs is still
                // found.
                interface.methods_.insert(method, QString());
            } else if (reader.name() == QLatin1String("arg") && !method.isEmpty() &&
                       attributes.value(QLatin1String("direction")) != QLatin1String("out")) {
                // Types are joined in document order: inputs s, d and d give "sdd". An argument
                // with no direction counts as an input.
                interface.methods_[method] += attributes.value(QLatin1String("type"));
            } else if (reader.name() == QLatin1String("property")) {
                interface.properties_.insert(attributes.value(QLatin1String("name")).toString(),
                                             attributes.value(QLatin1String("type")).toString());
            }
        } else if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("method")) {
            // Without this, a later signal's arguments would be added to the last method's
            // signature.
            method.clear();
        }
    }
    if (reader.hasError()) {
        // Drops what was collected before the malformed spot.
        return {};
    }
    // With begin 6 and end 100, the 12-character end tag makes this 106 characters.
    interface.introspection_ = xml.mid(begin, end + endTag.size() - begin);
    return interface;
}

} // namespace quillory::gnome
