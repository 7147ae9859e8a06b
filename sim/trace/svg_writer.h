// A small SVG 1.1 document builder: rectangles, lines, polylines, text and
// groups, with text and attributes escaped; coordinates in px.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim::trace {

class SvgWriter {
public:
    SvgWriter(double width, double height, std::string_view title);

    void group(std::string_view id);
    void end_group();
    void rect(double x, double y, double w, double h, std::string_view fill, std::string_view tooltip = {});
    void line(double x1, double y1, double x2, double y2, std::string_view stroke, double width = 1.0);
    void polyline(const std::vector<std::pair<double, double>>& points, std::string_view stroke, double width = 1.0);
    enum class Anchor { start, middle, end };
    void text(double x, double y, std::string_view text, double size, Anchor anchor = Anchor::start,
              std::string_view fill = "#222", bool bold = false);

    // The whole document.
    std::string finish();

    static std::string escape(std::string_view text);

private:
    void open(std::string_view element);
    void attr(std::string_view name, std::string_view value);
    void attr(std::string_view name, double value);

    std::string body_;
    double width_;
    double height_;
    std::string title_;
    int depth_ = 0;
};

}  // namespace sim::trace
