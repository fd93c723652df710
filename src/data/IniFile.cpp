#include "data/IniFile.h"

#include "common/Common.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

TIniFile::TIniFile(const QString &AFileName) : FFileName(AFileName)
{
    Load();
}

void TIniFile::Load()
{
    FSections.clear();
    FSections.append(TSection{});
    QFile f(FFileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = f.readAll();
    for (QByteArray raw : data.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString text = Win1252ToString(raw);
        const QString trimmed = text.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'))) {
            TSection s;
            s.Name = trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed();
            FSections.append(s);
            continue;
        }
        TLine line;
        line.Text = text;
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (eq > 0 && !trimmed.startsWith(QLatin1Char(';'))) {
            line.Key = text.left(eq).trimmed();
            line.Value = text.mid(eq + 1);
        }
        FSections.last().Lines.append(line);
    }
    // The split leaves one empty piece after the last line end.
    if (!FSections.last().Lines.isEmpty() && FSections.last().Lines.last().Text.isEmpty() && data.endsWith('\n'))
        FSections.last().Lines.removeLast();
}

const TIniFile::TLine *TIniFile::Find(const QString &ASection, const QString &AKey) const
{
    for (const TSection &s : FSections) {
        if (s.Name.isEmpty() || s.Name.compare(ASection, Qt::CaseInsensitive) != 0)
            continue;
        for (const TLine &l : s.Lines)
            if (!l.Key.isEmpty() && l.Key.compare(AKey, Qt::CaseInsensitive) == 0)
                return &l;
    }
    return nullptr;
}

bool TIniFile::ValueExists(const QString &ASection, const QString &AKey) const
{
    return Find(ASection, AKey) != nullptr;
}

QString TIniFile::ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const
{
    const TLine *l = Find(ASection, AKey);
    if (!l)
        return ADefault;
    QString v = l->Value.trimmed();
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

bool TIniFile::ParseInteger(const QString &AText, int &AValue)
{
    const QString t = AText.trimmed();
    bool ok = false;
    int v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toInt(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toInt(&ok, 16);
    else
        v = t.toInt(&ok, 10);
    if (ok)
        AValue = v;
    return ok;
}

int TIniFile::ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const
{
    int v = ADefault;
    if (!ParseInteger(ReadString(ASection, AKey, QString()), v))
        return ADefault;
    return v;
}

bool TIniFile::ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const
{
    return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &ASection, const QString &AKey, const QString &AValue)
{
    TSection *section = nullptr;
    for (TSection &s : FSections)
        if (!s.Name.isEmpty() && s.Name.compare(ASection, Qt::CaseInsensitive) == 0) {
            section = &s;
            break;
        }
    if (!section) {
        TSection s;
        s.Name = ASection;
        s.Added = true;
        FSections.append(s);
        section = &FSections.last();
    }
    for (TLine &l : section->Lines)
        if (!l.Key.isEmpty() && l.Key.compare(AKey, Qt::CaseInsensitive) == 0) {
            l.Value = AValue;
            l.Text = l.Key + QLatin1Char('=') + AValue;
            return;
        }
    TLine line;
    line.Key = AKey;
    line.Value = AValue;
    line.Text = AKey + QLatin1Char('=') + AValue;
    // New keys go after the last key of the section, before trailing blank lines.
    qsizetype at = section->Lines.size();
    while (at > 0 && section->Lines.at(at - 1).Text.trimmed().isEmpty())
        --at;
    section->Lines.insert(at, line);
}

void TIniFile::WriteInteger(const QString &ASection, const QString &AKey, int AValue)
{
    WriteString(ASection, AKey, QString::number(AValue));
}

void TIniFile::WriteBool(const QString &ASection, const QString &AKey, bool AValue)
{
    WriteString(ASection, AKey, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray TIniFile::ToBytes() const
{
    QByteArray out;
    for (const TSection &s : FSections) {
        if (!s.Name.isEmpty()) {
            // A new section is set off by one blank line; the file's own lines stay as they were.
            if (s.Added && !out.isEmpty() && !out.endsWith("\r\n\r\n"))
                out += "\r\n";
            out += StringToWin1252(QLatin1Char('[') + s.Name + QLatin1Char(']'));
            out += "\r\n";
        }
        for (const TLine &l : s.Lines) {
            out += StringToWin1252(l.Text);
            out += "\r\n";
        }
    }
    return out;
}

bool TIniFile::Save() const
{
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    QSaveFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(ToBytes());
    return f.commit();
}
