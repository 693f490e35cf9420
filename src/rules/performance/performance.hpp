#pragma once

#include "rules/rule.hpp"

namespace vesk::rules::performance {

class Mlp201 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp202 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp203 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp204 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp205 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp206 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp207 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp208 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp209 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp210 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp211 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp212 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp213 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp214 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp215 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp216 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp217 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp218 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp219 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp220 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp221 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp222 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp223 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp224 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp225 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp226 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlp227 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

}  // namespace vesk::rules::performance
