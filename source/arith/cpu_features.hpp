// The instruction-set extensions that kernels with more than one form can
// use, and the one rule that picks a form: every such kernel (the batched
// products of arith64_vector, the segment sieve's read-out) is handed a
// cpu_features and takes its fast form only where the feature is set there,
// its portable twin otherwise. A run's features are kernel_features of its
// sieve_options::scalar_kernels; nothing here reads the environment.
#pragma once

struct cpu_features {
  bool avx2_fma = false;    // AVX2 and FMA: the 4-lane forms of arith64_vector
  bool popcnt_bmi = false;  // popcnt and BMI1: the segment sieve's read-out
};

// What this processor has, detected once (nothing off x86-64).
cpu_features processor_features();

// The features a run's kernels use: the processor's, or none when
// scalar_only forces every kernel's portable twin.
cpu_features kernel_features(bool scalar_only);
