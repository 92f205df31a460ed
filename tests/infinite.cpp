// A learner's own file whose walk holds floats that are no number, and a signed overflow the
// sanitizer reports: what the records' schema is checked over (test_docs.py).
#include <climits>
#include <cmath>

int main()
{
    double huge = 1e308;
    huge = huge * 10;
    double below = -huge;
    double none = std::nan("");
    int big = INT_MAX;
    big = big + 1;
    return std::isnan(none) && below < 0 ? big - INT_MIN : 1;
}
