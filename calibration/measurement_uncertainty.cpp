/*
 * Combines the known uncertainty contributions into one expanded value and judges a deviation
 * against a tolerance. The budget functions build on each other, from contributions to combined to
 * expanded. statedUncertainty and conformityOf stand apart: the caller rounds the expanded value
 * up and passes the result on, since conformityOf itself only rounds to the nearest hundredth.
 */
#include "calibration/measurement_uncertainty.h"

#include <cmath>
#include <cstdint>

namespace kaldra {

namespace {

// Stated values compared as whole hundredths, so that 0.3 + 0.2 is exactly
// 0.5, as it is on paper.
std::int64_t hundredths(double value) { return std::llround(value * 100.0); }

}  // namespace

std::string decisionRuleName(DecisionRule rule) {
    return rule == DecisionRule::Guarded ? "guarded" : "simple";
}

// The match is exact and case-sensitive; any other word gives nullopt, not a default rule.
std::optional<DecisionRule> decisionRuleFromName(const std::string& name) {
    if (name == "simple") return DecisionRule::Simple;
    if (name == "guarded") return DecisionRule::Guarded;
    return std::nullopt;
}

std::string conformityText(Conformity conformity) {
    switch (conformity) {
        case Conformity::Pass:
            return "Pass";
        case Conformity::Fail:
            return "Fail";
        case Conformity::Conditional:
            return "Conditional";
    }
    return {};
}

std::vector<UncertaintyContribution> uncertaintyContributions(const UncertaintyBudget& budget) {
    std::vector<UncertaintyContribution> contributions;
    if (budget.referenceExpanded)
        contributions.push_back({"Reference standard", *budget.referenceExpanded / COVERAGE_FACTOR});
    if (budget.chamber) contributions.push_back({"Chamber", *budget.chamber});
    // Always present, unlike the optional ones, so the list is never empty. A resolution of 0.1
    // contributes about 0.029.
    contributions.push_back({"Resolution", budget.resolution / std::sqrt(12.0)});
    if (budget.repeatability) contributions.push_back({"Repeatability", *budget.repeatability});
    return contributions;
}

// With a reference U of 0.2 and resolution 0.1: sqrt(0.1² + 0.029²) is about 0.104, which expands
// to 0.208 and is stated as 0.21.
double combinedStandardUncertainty(const UncertaintyBudget& budget) {
    double sumOfSquares = 0.0;
    for (const UncertaintyContribution& contribution : uncertaintyContributions(budget))
        sumOfSquares += contribution.standard * contribution.standard;
    return std::sqrt(sumOfSquares);
}

double expandedUncertainty(const UncertaintyBudget& budget) {
    return COVERAGE_FACTOR * combinedStandardUncertainty(budget);
}

double statedUncertainty(double expanded) {
    // The small allowance keeps a value that is 0.12 but computed as
    // 0.12000000000000001 at 0.12.
    return std::ceil(expanded * 100.0 - 1e-9) / 100.0;
}

Conformity conformityOf(double deviation, double uncertainty, double tolerance,
                        DecisionRule rule) {
    const std::int64_t d = std::llabs(hundredths(deviation));
    const std::int64_t u = hundredths(uncertainty);
    const std::int64_t t = hundredths(tolerance);
    // The uncertainty plays no part here. Deviation -0.3, U 0.21 and tolerance 0.5 become 30, 21
    // and 50: simple passes, while guarded gets 51 and 9, neither Pass nor Fail, so Conditional.
    if (rule == DecisionRule::Simple) return d <= t ? Conformity::Pass : Conformity::Fail;
    if (d + u <= t) return Conformity::Pass;
    if (d - u > t) return Conformity::Fail;
    return Conformity::Conditional;
}

}  // namespace kaldra
