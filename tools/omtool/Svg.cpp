/*
 * Draws plots as SVG text. The local Svg class opens an svg root in an XmlTextWriterLite2 at
 * construction, adds rect, line, text and path elements one after another, and closes the root in
 * Finish. SpectrumSvg plots levels against a logarithmic frequency axis with threshold and
 * highest-frequency marks. EnvelopeSvg plots a min/max band over time with onset lines.
 * WriteTextOutput stores any such text through OutputFile.
 */
#include "Svg.h"

#include "Report.h"
#include "ToolSupport.h"

#include "XmlTextWriterLite.h"
#include "voFile.h"

#include <algorithm>
#include <cmath>

namespace omtool
{
namespace
{
// The canvas is 900 by 480, and the margins leave a plot area of 810 by 390.
constexpr double kWidth = 900, kHeight = 480;
constexpr double kLeft = 70, kRight = 20, kTop = 40, kBottom = 50;
constexpr double kPlotW = kWidth - kLeft - kRight, kPlotH = kHeight - kTop - kBottom;

std::string Num(double v)
{
    return Fixed(v, 1);
}

// A small layer over the library's XML writer for the few SVG elements the plots use.
class Svg
{
public:
    // The root's attributes are written before its first child, the white background rect. The
    // root element stays open until Finish.
    Svg()
    {
        m_w.WriteStartDocument();
        m_w.WriteStartElement("svg", OM::XmlElementType::Object);
        Attr("xmlns", "http://www.w3.org/2000/svg");
        Attr("width", Num(kWidth));
        Attr("height", Num(kHeight));
        Attr("viewBox", "0 0 " + Num(kWidth) + " " + Num(kHeight));
        Attr("font-family", "sans-serif");
        Rect(0, 0, kWidth, kHeight, "#ffffff", "none");
    }
    void Attr(const char* name, const std::string& value)
    {
        m_w.WriteAttributeString(name, CString(value.c_str()));
    }
    void Rect(double x, double y, double w, double h, const char* fill, const char* stroke)
    {
        m_w.WriteStartElement("rect", OM::XmlElementType::Object);
        Attr("x", Num(x));
        Attr("y", Num(y));
        Attr("width", Num(w));
        Attr("height", Num(h));
        Attr("fill", fill);
        Attr("stroke", stroke);
        m_w.WriteEndElement();
    }
    void Line(double x1, double y1, double x2, double y2, const char* stroke, double width,
              bool dashed = false)
    {
        m_w.WriteStartElement("line", OM::XmlElementType::Object);
        Attr("x1", Num(x1));
        Attr("y1", Num(y1));
        Attr("x2", Num(x2));
        Attr("y2", Num(y2));
        Attr("stroke", stroke);
        Attr("stroke-width", Fixed(width, 2));
        if (dashed)
            Attr("stroke-dasharray", "6 4");
        m_w.WriteEndElement();
    }
    // Text always passes through SafeText before it is written.
    void Text(double x, double y, const std::string& text, const char* anchor, int size,
              const char* extra = nullptr)
    {
        m_w.WriteStartElement("text", OM::XmlElementType::Object);
        Attr("x", Num(x));
        Attr("y", Num(y));
        Attr("text-anchor", anchor);
        Attr("font-size", std::to_string(size));
        Attr("fill", "#222222");
        if (extra)
            Attr("transform", extra);
        m_w.WriteString(CString(SafeText(text).c_str()));
        m_w.WriteEndElement();
    }
    void Path(const std::string& d, const char* fill, const char* stroke, double width)
    {
        m_w.WriteStartElement("path", OM::XmlElementType::Object);
        Attr("d", d);
        Attr("fill", fill);
        Attr("stroke", stroke);
        Attr("stroke-width", Fixed(width, 2));
        Attr("stroke-linejoin", "round");
        m_w.WriteEndElement();
    }
    // Closes the svg root and the document, so it must be called once, after the last element.
    std::string Finish()
    {
        m_w.WriteEndElement();
        m_w.WriteEndDocument();
        return std::string(m_w.Buffer().Data(), m_w.Buffer().Size()) + "\n";
    }

    // The y label is rotated by -90 degrees about its own anchor at x 16, halfway down the plot.
    void Frame(const std::string& title, const std::string& xLabel, const std::string& yLabel)
    {
        Text(kWidth / 2, 24, title, "middle", 16);
        Text(kLeft + kPlotW / 2, kHeight - 10, xLabel, "middle", 13);
        const std::string rotate = "rotate(-90 16 " + Num(kTop + kPlotH / 2) + ")";
        Text(16, kTop + kPlotH / 2, yLabel, "middle", 13, rotate.c_str());
    }

private:
    XmlTextWriterLite2 m_w;
};

// For example, 500 gives "500", 1500 gives "1.5k", 2000 gives "2k" and 12000 gives "12k".
std::string FrequencyLabel(double hz)
{
    return hz >= 1000 ? Fixed(hz / 1000, hz >= 10000 || std::fmod(hz, 1000) == 0 ? 0 : 1) + "k"
                      : Fixed(hz, 0);
}
} // namespace

std::string SpectrumSvg(const SpectrumPlot& plot)
{
    Svg svg;
    svg.Frame(plot.title, "Frequency (Hz, logarithmic)", "Level (dB)");
    const size_t bins = plot.levels.size();
    // fHigh is at least 40, so the log range stays above zero even at very low sample rates.
    const double nyquist = plot.sampleRate / 2.0;
    const double fLow = 20, fHigh = std::max(nyquist, 40.0);
    // The floor starts at -120 and only moves lower. It is rounded down to a multiple of 20 and
    // stops at -200. For example, a minimum of -133 gives floor(-6.65) × 20 = -140.
    double floorDb = -120;
    for (float v : plot.levels)
        if (std::isfinite(v))
            floorDb = std::min(floorDb, double(v));
    floorDb = std::max(std::floor(floorDb / 20) * 20, -200.0);
    const double topDb = 0;
    // 20 Hz sits at the left edge and fHigh at the right. For example, with fHigh 20000, 200 Hz is
    // a third of the way across: 70 + 270 = 340.
    auto X = [&](double hz) { return kLeft + kPlotW * std::log10(hz / fLow) / std::log10(fHigh / fLow); };
    auto Y = [&](double db)
    {
        db = std::min(std::max(db, floorDb), topDb);
        return kTop + kPlotH * (topDb - db) / (topDb - floorDb);
    };
    svg.Rect(kLeft, kTop, kPlotW, kPlotH, "#fafafa", "#888888");
    for (double db = topDb; db >= floorDb; db -= 20)
    {
        svg.Line(kLeft, Y(db), kLeft + kPlotW, Y(db), "#dddddd", 1);
        svg.Text(kLeft - 6, Y(db) + 4, Fixed(db, 0), "end", 11);
    }
    // Grid lines fall at 1 to 9 times each decade, but only the 1, 2 and 5 lines get labels.
    for (double decade = 10; decade < fHigh; decade *= 10)
        for (int m = 1; m < 10; ++m)
        {
            const double hz = decade * m;
            if (hz < fLow || hz > fHigh)
                continue;
            svg.Line(X(hz), kTop, X(hz), kTop + kPlotH, m == 1 ? "#cccccc" : "#eeeeee", 1);
            if (m == 1 || m == 2 || m == 5)
                svg.Text(X(hz), kTop + kPlotH + 16, FrequencyLabel(hz), "middle", 11);
        }
    std::string d;
    // Bins are spread linearly from 0 Hz to Nyquist. Bin 0 is skipped because its log position is
    // undefined. For example, 1025 bins at 48 kHz put bin 1 at 23.4 Hz. With one bin or none, no
    // path is drawn.
    for (size_t i = 1; i < bins; ++i)
    {
        const double hz = nyquist * double(i) / double(bins - 1);
        // Bins below 20 Hz or with non-finite levels are skipped; the line joins straight across
        // the gap.
        if (hz < fLow || !std::isfinite(plot.levels[i]))
            continue;
        d += (d.empty() ? "M" : " L") + Num(X(hz)) + " " + Num(Y(plot.levels[i]));
    }
    if (!d.empty())
        svg.Path(d, "none", "#1f5fbf", 1.2);
    svg.Line(kLeft, Y(plot.threshold), kLeft + kPlotW, Y(plot.threshold), "#d08000", 1, true);
    svg.Text(kLeft + kPlotW - 4, Y(plot.threshold) - 4, "threshold " + Fixed(plot.threshold, 0) + " dB",
             "end", 11);
    if (plot.highestFrequency > fLow)
    {
        // The marker's position is clamped to the right edge, while its label still shows the real
        // frequency.
        const double x = X(std::min(plot.highestFrequency, fHigh));
        svg.Line(x, kTop, x, kTop + kPlotH, "#c0392b", 1.5, true);
        svg.Text(x - 4, kTop + 14, "highest " + FrequencyLabel(plot.highestFrequency) + " Hz", "end", 11);
    }
    return svg.Finish();
}

std::string EnvelopeSvg(const EnvelopePlot& plot)
{
    Svg svg;
    svg.Frame(plot.title, "Time (s)", "Amplitude");
    svg.Rect(kLeft, kTop, kPlotW, kPlotH, "#fafafa", "#888888");
    // A zero or negative duration is treated as 1 s, which keeps the divisions below finite.
    const double duration = plot.duration > 0 ? plot.duration : 1;
    auto X = [&](double t) { return kLeft + kPlotW * t / duration; };
    // Amplitude -1 maps to the bottom and +1 to the top; values outside that range are clamped.
    auto Y = [&](double a) { return kTop + kPlotH * (1 - (std::min(std::max(a, -1.0), 1.0) + 1) / 2); };
    for (double a = -1; a <= 1.001; a += 0.5)
    {
        svg.Line(kLeft, Y(a), kLeft + kPlotW, Y(a), "#dddddd", 1);
        svg.Text(kLeft - 6, Y(a) + 4, Fixed(a, 1), "end", 11);
    }
    // A tick at a round step giving about ten labels.
    const double raw = duration / 10;
    // The step is rounded up to 2, 5 or 10 times a power of ten. For example, 7 s gives raw 0.7
    // and step 1, labelled with no decimals; 3 s gives step 0.5, labelled with one decimal.
    const double mag = std::pow(10, std::floor(std::log10(raw)));
    const double step = raw / mag < 2 ? 2 * mag : raw / mag < 5 ? 5 * mag : 10 * mag;
    for (double t = 0; t <= duration + 1e-9; t += step)
    {
        svg.Line(X(t), kTop, X(t), kTop + kPlotH, "#eeeeee", 1);
        svg.Text(X(t), kTop + kPlotH + 16, Fixed(t, step < 1 ? 1 : 0), "middle", 11);
    }
    // Only as many columns as the shorter of the two lists are used. Column i sits at time
    // duration × i / columns.
    const size_t columns = std::min(plot.minima.size(), plot.maxima.size());
    if (columns > 0)
    {
        std::string d;
        // The path runs left to right along the maxima, back along the minima, and closes with Z,
        // giving a filled band.
        for (size_t i = 0; i < columns; ++i)
            d += (i == 0 ? "M" : " L") + Num(X(duration * i / columns)) + " " + Num(Y(plot.maxima[i]));
        for (size_t i = columns; i-- > 0;)
            d += " L" + Num(X(duration * i / columns)) + " " + Num(Y(plot.minima[i]));
        svg.Path(d + " Z", "#7fa7d9", "#1f5fbf", 0.6);
    }
    // Onset times are not clamped to the plot width.
    for (double t : plot.onsets)
        svg.Line(X(t), kTop, X(t), kTop + kPlotH, "#c0392b", 1.5);
    svg.Text(kLeft + kPlotW - 4, kTop + 14, std::to_string(plot.onsets.size()) + " onsets", "end", 11);
    return svg.Finish();
}

// The text goes to the temporary path. A failed write or close throws before Commit.
void WriteTextOutput(const std::string& path, const std::string& text, const std::vector<std::string>& inputs)
{
    OutputFile out(path, inputs);
    vo::File file;
    if (file.Open(vo::Path(out.TempPath().c_str()), OmOpenOverwrite) != OmResultSuccess)
        throw Failure(path, "cannot write: " + ErrnoText());
    const bool written = file.WriteExact(text.data(), static_cast<uint32_t>(text.size()));
    if (file.Close() != OmResultSuccess || !written)
        throw Failure(path, "cannot write: " + ErrnoText());
    out.Commit();
}
} // namespace omtool
