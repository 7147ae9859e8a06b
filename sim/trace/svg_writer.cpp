#include "sim/trace/svg_writer.h"

#include <cstdio>

namespace sim::trace {

namespace {
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}
}  // namespace

SvgWriter::SvgWriter(double width, double height, std::string_view title)
    : width_(width), height_(height), title_(title) {}

std::string SvgWriter::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Control characters have no place in XML text.
                if (u < 0x20 && c != '\t') {
                    out += ' ';
                } else {
                    out += c;
                }
        }
    }
    return out;
}

void SvgWriter::open(std::string_view element) {
    body_.push_back('<');
    body_.append(element);
}

void SvgWriter::attr(std::string_view name, std::string_view value) {
    body_.push_back(' ');
    body_.append(name);
    body_.append("=\"");
    body_.append(escape(value));
    body_.push_back('"');
}

void SvgWriter::attr(std::string_view name, double value) { attr(name, num(value)); }

void SvgWriter::group(std::string_view id) {
    open("g");
    attr("id", id);
    body_.append(">\n");
    ++depth_;
}

void SvgWriter::end_group() {
    if (depth_ == 0) return;
    body_.append("</g>\n");
    --depth_;
}

void SvgWriter::rect(double x, double y, double w, double h, std::string_view fill, std::string_view tooltip) {
    open("rect");
    attr("x", x);
    attr("y", y);
    attr("width", w);
    attr("height", h);
    attr("fill", fill);
    if (tooltip.empty()) {
        body_.append("/>\n");
        return;
    }
    body_.append("><title>");
    body_.append(escape(tooltip));
    body_.append("</title></rect>\n");
}

void SvgWriter::line(double x1, double y1, double x2, double y2, std::string_view stroke, double width) {
    open("line");
    attr("x1", x1);
    attr("y1", y1);
    attr("x2", x2);
    attr("y2", y2);
    attr("stroke", stroke);
    attr("stroke-width", width);
    body_.append("/>\n");
}

void SvgWriter::polyline(const std::vector<std::pair<double, double>>& points, std::string_view stroke, double width) {
    std::string list;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) list.push_back(' ');
        list.append(num(points[i].first));
        list.push_back(',');
        list.append(num(points[i].second));
    }
    open("polyline");
    attr("fill", "none");
    attr("stroke", stroke);
    attr("stroke-width", width);
    attr("points", list);
    body_.append("/>\n");
}

void SvgWriter::text(double x, double y, std::string_view text, double size, Anchor anchor, std::string_view fill,
                     bool bold) {
    open("text");
    attr("x", x);
    attr("y", y);
    attr("font-size", size);
    attr("text-anchor", anchor == Anchor::start ? "start" : anchor == Anchor::middle ? "middle" : "end");
    attr("fill", fill);
    if (bold) attr("font-weight", "bold");
    body_.push_back('>');
    body_.append(escape(text));
    body_.append("</text>\n");
}

std::string SvgWriter::finish() {
    while (depth_ > 0) end_group();
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    doc += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + num(width_) + "\" height=\"" +
           num(height_) + "\" viewBox=\"0 0 " + num(width_) + " " + num(height_) +
           "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n";
    doc += "<title>" + escape(title_) + "</title>\n";
    doc += "<rect x=\"0\" y=\"0\" width=\"" + num(width_) + "\" height=\"" + num(height_) + "\" fill=\"#ffffff\"/>\n";
    doc += body_;
    doc += "</svg>\n";
    return doc;
}

}  // namespace sim::trace
