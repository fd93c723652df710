#pragma once

#include "config/CustomConfig.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

inline std::ostream &operator<<(std::ostream &AOut, const QByteArray &AValue)
{
    return AOut << AValue.toHex(' ').toStdString();
}

inline std::ostream &operator<<(std::ostream &AOut, const QString &AValue)
{
    return AOut << AValue.toStdString();
}

// Hex text with blanks for readability, as the layouts are written down by hand.
inline QByteArray Hex(const char *AText)
{
    return QByteArray::fromHex(QByteArray(AText));
}

// Everything observable about a bag, in list order, for "nothing changed" checks.
struct TBagSnapshot
{
    struct Item
    {
        const TConfigProperty *Ptr;
        qint32 ID, Group, SortIdx, CreateOrder;
        QString Name;
        QByteArray Data;
        bool operator==(const Item &) const = default;
    };
    qint32 ID = 0;
    std::vector<Item> Items;
    bool operator==(const TBagSnapshot &) const = default;
};

inline TBagSnapshot Snapshot(const TCustomConfig &ABag)
{
    TBagSnapshot s;
    s.ID = ABag.ID();
    for (int i = 0; i < ABag.Count(); ++i) {
        const TConfigProperty *p = ABag.Prop(i);
        s.Items.push_back({p, p->ID(), p->Group(), p->SortIdx(), p->CreateOrder(), p->Name(), p->AsArray()});
    }
    return s;
}

// XML in a comparable text form: attribute order is not kept by the DOM, element order and text are.
inline QString Canonical(const QDomElement &AElement)
{
    QStringList attrs;
    const QDomNamedNodeMap map = AElement.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr a = map.item(i).toAttr();
        attrs << a.name() + QStringLiteral("=\"") + a.value() + u'"';
    }
    std::sort(attrs.begin(), attrs.end());
    QString s = u'<' + AElement.tagName();
    for (const QString &a : attrs)
        s += u' ' + a;
    s += u'>';
    for (QDomNode n = AElement.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement())
            s += Canonical(n.toElement());
        else if (n.isText())
            s += n.toText().data();
    }
    return s + QStringLiteral("</") + AElement.tagName() + u'>';
}

inline QDomElement ParseRoot(QDomDocument &ADoc, const QString &AXml)
{
    const auto result = ADoc.setContent(AXml);
    EXPECT_TRUE(bool(result)) << AXml.toStdString();
    return ADoc.documentElement();
}
