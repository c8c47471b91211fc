#pragma once
// The uncertainty of a reference point's deviation and the statement of
// conformity made with it. All values in degrees C dew point.
//
// Contributions, as standard uncertainties u, combined by root sum of squares
// and expanded with the coverage factor k = 2:
//   reference     U_ref / 2        (its certificate states U_ref with k = 2)
//   chamber       u_chamber        (stability and homogeneity, as stated)
//   resolution    r / sqrt(12)     (the reading's last digit: rectangular, width r)
//   repeatability s                (of the readings captured at the point, where known)
//   U = 2 * sqrt(sum of u^2)
//
// Decision rules, with tolerance T and the deviation d:
//   simple   Pass when |d| <= T, Fail otherwise (the risk is shared).
//   guarded  Pass when |d| + U <= T, Fail when |d| - U > T, Conditional
//            otherwise (the result lies within the uncertainty band around
//            a tolerance limit).
// Decisions are made on the values as the certificate states them: the
// deviation rounded to 0.1 and U rounded up to 0.01, so that anyone can
// check each verdict from the printed numbers.

#include <optional>
#include <string>
#include <vector>

namespace kaldra {

inline constexpr double COVERAGE_FACTOR = 2.0;

enum class DecisionRule { Simple, Guarded };

// "simple", "guarded": the words of the laboratory profile and the records.
std::string decisionRuleName(DecisionRule rule);
std::optional<DecisionRule> decisionRuleFromName(const std::string& name);

enum class Conformity { Pass, Fail, Conditional };

// "Pass", "Fail", "Conditional".
std::string conformityText(Conformity conformity);

struct UncertaintyBudget {
    std::optional<double> referenceExpanded;  // U of the reference, k = 2
    std::optional<double> chamber;            // standard
    double resolution = 0.1;                  // width of the reading's last digit
    std::optional<double> repeatability;      // standard deviation of the captured readings
};

// One line of the budget as a certificate shows it.
struct UncertaintyContribution {
    std::string source;     // "Reference standard", "Chamber", "Resolution", "Repeatability"
    double standard = 0.0;  // u, degrees C
};

// The contributions that are known, in the order above.
std::vector<UncertaintyContribution> uncertaintyContributions(const UncertaintyBudget& budget);

// Combined standard uncertainty (root sum of squares of the contributions).
double combinedStandardUncertainty(const UncertaintyBudget& budget);

// U = k * u_c with k = 2.
double expandedUncertainty(const UncertaintyBudget& budget);

// U as stated: rounded up to the next 0.01 (an uncertainty is never stated
// smaller than it is). 0.1234 gives 0.13; 0.12 stays 0.12.
double statedUncertainty(double expanded);

// The verdict for a deviation and its stated U against a tolerance of
// +/- tolerance, both as stated.
Conformity conformityOf(double deviation, double uncertainty, double tolerance,
                        DecisionRule rule);

}  // namespace kaldra
