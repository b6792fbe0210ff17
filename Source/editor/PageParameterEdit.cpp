#include "PageParameterEdit.h"

#include <cmath>

namespace orbel
{

void applyPageValue (juce::RangedAudioParameter& parameter, double plainValue)
{
    const float normalised = parameter.convertTo0to1 (static_cast<float> (plainValue));
    if (std::abs (normalised - parameter.getValue()) > 1.0e-6f)
    {
        // One complete gesture per page edit, so hosts record it as one automation move.
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (normalised);
        parameter.endChangeGesture();
    }
}

} // namespace orbel
