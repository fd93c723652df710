// Stored device configurations and exchange-file bags from arbitrary bytes. The first byte picks
// the reader: even the stream form, odd the XML form. A rejected stream must leave the bag exactly
// as it was; an accepted one must survive a save and reload unchanged, and loading never adds or
// removes properties. What the XML reader took in must survive an XML save and reload unchanged.
#include "config/DeviceConfig.h"

#include <QDomDocument>

#include <cstdint>
#include <cstdlib>

namespace {
QByteArray State(TDevConfig &ACfg)
{
    // SaveTo re-orders by creation, so take the list order first.
    QByteArray order;
    for (int i = 0; i < ACfg.Count(); ++i)
        order.append(char(ACfg.Prop(i)->CreateOrder()));
    return order + ACfg.SaveTo();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize == 0)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(AData + 1);
    const qsizetype size = qsizetype(ASize - 1);

    TDevConfig cfg;
    if ((AData[0] & 1) == 0) {
        const QByteArray before = State(cfg);
        const bool ok = cfg.LoadFrom(bytes, size);
        if (cfg.Count() != 45)
            std::abort();
        if (!ok) {
            if (State(cfg) != before)
                std::abort();
            return 0;
        }
        const QByteArray saved = cfg.SaveTo();
        TDevConfig again;
        if (!again.LoadFrom(saved) || again.SaveTo() != saved)
            std::abort();
        return 0;
    }

    QDomDocument doc;
    if (!doc.setContent(QByteArray::fromRawData(bytes, size)))
        return 0;
    cfg.LoadFromXML(doc.documentElement());
    if (cfg.Count() != 45)
        std::abort();
    // Whatever was taken in is written out and read back unchanged, in both XML kinds.
    for (int kind : {0, 1}) {
        QDomDocument out;
        QDomElement root = out.createElement(QStringLiteral("Config"));
        out.appendChild(root);
        cfg.SaveToXML(root, kind);
        QDomDocument reread;
        if (!reread.setContent(out.toByteArray()))
            std::abort();
        TDevConfig again;
        again.LoadFromXML(reread.documentElement());
        if (again.SaveTo() != cfg.SaveTo())
            std::abort();
    }
    return 0;
}
