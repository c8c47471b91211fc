/*
 * Checks the path from an uncertainty budget to a verdict. The contributions, each already a
 * standard uncertainty, are combined as a root sum of squares, doubled to the expanded value and
 * rounded up to the hundredth that is stated. The conformity tests then take a deviation, an
 * expanded uncertainty and a tolerance as plain numbers, so they do not depend on the budget
 * arithmetic.
 */
#include "calibration/measurement_uncertainty.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kaldra {
namespace {

// The budget a laboratory states: a reference with U = 0.2 (k = 2), a chamber
// of 0.05 and readings to 0.1. By hand:
//   u_ref = 0.2 / 2 = 0.1, u_chamber = 0.05, u_res = 0.1 / sqrt(12) = 0.028868
//   u_c = sqrt(0.01 + 0.0025 + 0.00083333) = sqrt(0.01333333) = 0.115470
//   U = 2 u_c = 0.230940, stated 0.24
UncertaintyBudget laboratoryBudget() {
    // Repeatability is left at its default, which must add nothing to the sum: the hand
    // calculation above has three terms only.
    UncertaintyBudget budget;
    budget.referenceExpanded = 0.2;
    budget.chamber = 0.05;
    budget.resolution = 0.1;
    return budget;
}

TEST(UncertaintyBudget, ContributionsAreStandardUncertaintiesInTheirOrder) {
    UncertaintyBudget budget = laboratoryBudget();
    budget.repeatability = 0.03;
    const std::vector<UncertaintyContribution> contributions = uncertaintyContributions(budget);
    ASSERT_EQ(contributions.size(), 4u);
    const std::pair<const char*, double> expected[] = {{"Reference standard", 0.1},
                                                       {"Chamber", 0.05},
                                                       {"Resolution", 0.028868},
                                                       {"Repeatability", 0.03}};
    for (std::size_t i = 0; i < contributions.size(); ++i) {
        EXPECT_EQ(contributions[i].source, expected[i].first);
        // The expected values are written to six decimals, so the margin has to cover their
        // rounding: 0.1 / sqrt(12) is 0.0288675, about 5e-7 away from 0.028868.
        EXPECT_NEAR(contributions[i].standard, expected[i].second, 1e-6);
    }
}

TEST(UncertaintyBudget, CombinedExpandedAndStatedWorkedByHand) {
    struct Case {
        const char* name;
        UncertaintyBudget budget;
        double combined;
        double expanded;
        double stated;
    };
    UncertaintyBudget withRepeatability = laboratoryBudget();
    withRepeatability.repeatability = 0.1;  // + 0.01: sqrt(0.02333333) = 0.152753
    // Nothing is set here, so the expected 0.028868 also pins the defaults: a resolution of 0.1
    // and no other contribution.
    UncertaintyBudget resolutionOnly;       // 0.1 / sqrt(12) = 0.028868
    UncertaintyBudget coarseReadings;
    coarseReadings.resolution = 1.0;  // 1 / sqrt(12) = 0.288675
    const Case cases[] = {
        {"reference, chamber, resolution", laboratoryBudget(), 0.115470, 0.230940, 0.24},
        {"with repeatability", withRepeatability, 0.152753, 0.305505, 0.31},
        {"resolution only", resolutionOnly, 0.028868, 0.057735, 0.06},
        {"coarse readings", coarseReadings, 0.288675, 0.577350, 0.58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(combinedStandardUncertainty(c.budget), c.combined, 1e-6);
        EXPECT_NEAR(expandedUncertainty(c.budget), c.expanded, 1e-6);
        // Rounding starts from the computed expanded value, not from the six-decimal figure in the
        // table: 0.057735 becomes 0.06 and 0.577350 becomes 0.58.
        EXPECT_DOUBLE_EQ(statedUncertainty(expandedUncertainty(c.budget)), c.stated);
    }
}

TEST(UncertaintyBudget, StatedUncertaintyIsRoundedUpNeverDown) {
    // A real excess counts, so 0.1201 goes up to 0.13, but binary noise must not: 0.1 + 0.2 is
    // 0.30000000000000004 as a double, and a bare ceiling of the hundredths would state 0.31 in
    // place of 0.3.
    const std::pair<double, double> cases[] = {
        {0.1234, 0.13},   {0.1201, 0.13}, {0.12, 0.12}, {0.12000000000000001, 0.12},
        {0.1 + 0.2, 0.3}, {0.001, 0.01},  {1.0, 1.0},
    };
    for (const auto& [expanded, stated] : cases)
        EXPECT_DOUBLE_EQ(statedUncertainty(expanded), stated) << expanded;
}

TEST(Conformity, VerdictsInsideOnAndOutsideTheTolerance) {
    // Tolerance +/-0.5, U = 0.2. Guarded: Pass up to |d| = 0.3, Fail from
    // |d| = 0.8; 0.3 and 0.7 are the band's edges (0.3 + 0.2 and 0.7 - 0.2
    // both make exactly 0.5, which binary floating point does not).
    struct Case {
        double deviation;
        DecisionRule rule;
        Conformity expected;
    };
    // The simple rule leaves U out and compares |d| with 0.5, the limit itself passing. Under the
    // guarded rule 0.4 is Conditional because 0.4 + 0.2 lies beyond 0.5 while 0.4 - 0.2 lies
    // within it; at 0.8 even 0.8 - 0.2 = 0.6 is outside, so it fails. Negative deviations mirror
    // the positive ones.
    const Case cases[] = {
        {0.0, DecisionRule::Simple, Conformity::Pass},
        {0.3, DecisionRule::Simple, Conformity::Pass},
        {0.5, DecisionRule::Simple, Conformity::Pass},
        {-0.5, DecisionRule::Simple, Conformity::Pass},
        {0.6, DecisionRule::Simple, Conformity::Fail},
        {-0.6, DecisionRule::Simple, Conformity::Fail},
        {0.0, DecisionRule::Guarded, Conformity::Pass},
        {0.3, DecisionRule::Guarded, Conformity::Pass},
        {-0.3, DecisionRule::Guarded, Conformity::Pass},
        {0.4, DecisionRule::Guarded, Conformity::Conditional},
        {0.5, DecisionRule::Guarded, Conformity::Conditional},
        {-0.6, DecisionRule::Guarded, Conformity::Conditional},
        {0.7, DecisionRule::Guarded, Conformity::Conditional},
        {0.8, DecisionRule::Guarded, Conformity::Fail},
        {-0.8, DecisionRule::Guarded, Conformity::Fail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(conformityOf(c.deviation, 0.2, 0.5, c.rule), c.expected)
            << c.deviation << " " << decisionRuleName(c.rule);
}

TEST(Conformity, AnUncertaintyWiderThanTheToleranceLeavesNoPassUnderTheGuardedRule) {
    // Even a deviation of zero cannot pass, as 0 + 0.6 exceeds 0.5, and it cannot fail either, as
    // 0 - 0.6 is not beyond the tolerance.
    EXPECT_EQ(conformityOf(0.0, 0.6, 0.5, DecisionRule::Guarded), Conformity::Conditional);
    EXPECT_EQ(conformityOf(0.0, 0.6, 0.5, DecisionRule::Simple), Conformity::Pass);
}

TEST(Conformity, NamesOfRulesAndVerdicts) {
    for (DecisionRule rule : {DecisionRule::Simple, DecisionRule::Guarded})
        EXPECT_EQ(decisionRuleFromName(decisionRuleName(rule)), rule);
    // Each rule's own name maps back to it, so this refusal shows that the name of the simple rule
    // is not spelled like the enumerator. An unknown name gives an empty result, not an exception.
    EXPECT_FALSE(decisionRuleFromName("Simple"));
    EXPECT_FALSE(decisionRuleFromName(""));
    EXPECT_EQ(conformityText(Conformity::Pass), "Pass");
    EXPECT_EQ(conformityText(Conformity::Fail), "Fail");
    EXPECT_EQ(conformityText(Conformity::Conditional), "Conditional");
}

}  // namespace
}  // namespace kaldra
