// Building and writing a lab-order-sized document (the service does this for
// every received order), and reading it back, against Qt's stream writer and
// reader on the same elements: the gap is what the tree, the options and the
// entity rules cost.
#include "persistence/XMLLib.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <benchmark/benchmark.h>

namespace {

constexpr int kFlags = 60;
// With the 60 flags and the four enclosing elements, a document has 104 elements. The Qt writer
// loops over the same constants, so both sides keep the same size.
constexpr int kTexts = 40;

// Each node is hung under the parent passed first to its constructor, so parents must be created
// before their children.
void BuildOrder(TXMLLib& doc)
{
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(QStringLiteral("Quorvex"), root);
    TXMLNode* header = new TXMLNode(new TXMLNode(root, "Document"), "Header");
    // The bytes are Latin-1, and the literal is split after \xDF because the following "e" would
    // otherwise be read as another hex digit of the escape. The ampersand makes the writer apply
    // its entity rules.
    for (int i = 0; i < kTexts; ++i)
        new TXMLNode(header, "Field" + QByteArray::number(i),
                     "M\xFCller & S\xF6hne, Hauptstra\xDF"
                     "e 1");
    TXMLNode* order = new TXMLNode(root, "Laborauftrag");
    // Every third flag is true: 0, 3, up to 57, which is 20 of 60.
    for (int i = 0; i < kFlags; ++i)
        new TXMLNode(order, "Flag" + QByteArray::number(i), (i % 3) == 0);
}

void BM_XMLLibBuildAndWriteOrder(benchmark::State& state)
{
    for (auto _ : state) {
        TXMLLib doc;
        BuildOrder(doc);
        benchmark::DoNotOptimize(doc.ToString());
    }
}

void BM_QtStreamWriterOrder(benchmark::State& state)
{
    // Decoded once outside the loop, so the conversion from UTF-8 is not timed.
    const QString text = QString::fromUtf8("Müller & Söhne, Hauptstraße 1");
    for (auto _ : state) {
        QByteArray bytes;
        QXmlStreamWriter writer(&bytes);
        writer.writeStartDocument();
        writer.writeStartElement(QStringLiteral("Quorvex"));
        writer.writeStartElement(QStringLiteral("Document"));
        writer.writeStartElement(QStringLiteral("Header"));
        for (int i = 0; i < kTexts; ++i) {
            writer.writeEmptyElement(QStringLiteral("Field") + QString::number(i));
            writer.writeAttribute(QStringLiteral("V"), text);
        }
        // Closes Header and Document, so that Laborauftrag becomes a sibling of Document under the
        // root, as in BuildOrder.
        writer.writeEndElement();
        writer.writeEndElement();
        writer.writeStartElement(QStringLiteral("Laborauftrag"));
        for (int i = 0; i < kFlags; ++i) {
            writer.writeEmptyElement(QStringLiteral("Flag") + QString::number(i));
            writer.writeAttribute(QStringLiteral("V"),
                                  (i % 3) == 0 ? QStringLiteral("1") : QStringLiteral("0"));
        }
        // Also closes Laborauftrag and the root, which are still open here.
        writer.writeEndDocument();
        benchmark::DoNotOptimize(bytes.data());
    }
}

// Both read benchmarks parse this text, so their byte rates compare directly.
QByteArray OrderText()
{
    TXMLLib doc;
    BuildOrder(doc);
    return doc.ToString();
}

void BM_XMLLibReadOrder(benchmark::State& state)
{
    const QByteArray text = OrderText();
    for (auto _ : state) {
        TXMLLib doc;
        benchmark::DoNotOptimize(doc.LoadFromString(text));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_QtStreamReaderOrder(benchmark::State& state)
{
    const QByteArray text = OrderText();
    for (auto _ : state) {
        QXmlStreamReader reader(text);
        int elements = 0;
        // The loop also ends on a parse error, since atEnd() is then true. An element with one
        // attribute adds 2, which makes the reader hand over its attributes too.
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement)
                elements += int(reader.attributes().size()) + 1;
        benchmark::DoNotOptimize(elements);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

} // namespace

BENCHMARK(BM_XMLLibBuildAndWriteOrder);
BENCHMARK(BM_QtStreamWriterOrder);
BENCHMARK(BM_XMLLibReadOrder);
BENCHMARK(BM_QtStreamReaderOrder);
