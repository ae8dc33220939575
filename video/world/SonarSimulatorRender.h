#pragma once
// The simulated sonars' drawing target: a hidden 800 by 200 surface with
// an orthographic projection over the sonar scene. Its initialisation
// builds the sonar scene (the world's hook); nothing draws into it yet.

#include <functional>

class TSonarSimulatorRender {
public:
  int Width = 800, Height = 200;
  bool Orthographic = false;
  bool Initialised() const { return initialised_; }
  std::function<void()> OnInitialize;
  void Initialize() {
    if (OnInitialize) OnInitialize();
    Orthographic = true;
    initialised_ = true;
  }
  void Resize(int width, int height) {
    Width = width;
    Height = height;
    if (initialised_) Orthographic = true;
  }

private:
  bool initialised_ = false;
};
