// The dialogs of the terrain tools: erosion, stamps, scattering by rules and the 16-bit heightmap import.
// Each only gathers settings; the main window runs the edit through the document.
#pragma once

#include "common/ImageGrey16.h"
#include "models/Scatter.h"
#include "project/Heightmap16.h"
#include "terrain/Erosion.h"
#include "terrain/Stamp.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace moraine {

class Prompts;

class ErosionDialog : public QDialog {
    Q_OBJECT
public:
    // The tool's place and radius, for "Within the tool's radius", and the hydraulic run's default
    // droplet count (DefaultDroplets of the terrain).
    ErosionDialog(float toolX, float toolY, float toolRadius, int droplets, QWidget* parent = nullptr);
    ErosionSettings settings() const;
    // The active erosion tool's settings, to change them (within the tool's radius stays on).
    void setSettings(const ErosionSettings& settings);

private:
    void kindChanged();
    float m_x, m_y, m_radius;
    int m_droplets;
    QComboBox* m_kind;
    QSpinBox* m_iterations;
    QDoubleSpinBox* m_strength;
    QSpinBox* m_seed;
    QDoubleSpinBox* m_talus;
    QCheckBox* m_within;
};

class StampDialog : public QDialog {
    Q_OBJECT
public:
    StampDialog(Prompts& prompts, float toolX, float toolY, float toolRadius, QWidget* parent = nullptr);
    StampSettings settings() const;
    const GreyImage16& image() const { return m_image; }
    // Loads the picture (Browse does this too); false with the reason shown in the dialog.
    bool load(const QString& path);

    void accept() override;

private:
    Prompts& m_prompts;
    float m_x, m_y;
    GreyImage16 m_image;
    QLineEdit* m_path;
    QLabel* m_info;
    QDoubleSpinBox* m_radius;
    QDoubleSpinBox* m_angle;
    QDoubleSpinBox* m_height;
    QComboBox* m_mode;
};

class ScatterDialog : public QDialog {
    Q_OBJECT
public:
    // What to scatter: the chosen model (none when modelName is empty) or a point entity of a class.
    ScatterDialog(const QString& modelName, const QStringList& entityClasses, QWidget* parent = nullptr);
    // False with the reason when the palette index list does not read.
    bool rules(ScatterRules& rules, QString& error) const;
    // The entity class chosen, or empty when the model is.
    QString entityClass() const;

private:
    void whatChanged();
    bool m_hasModel;
    QComboBox* m_what;
    QDoubleSpinBox* m_density;
    QDoubleSpinBox* m_maxSlope;
    QCheckBox* m_limitHeight;
    QDoubleSpinBox* m_minHeight;
    QDoubleSpinBox* m_maxHeight;
    QLineEdit* m_indices;
    QDoubleSpinBox* m_minAngle;
    QDoubleSpinBox* m_maxAngle;
    QDoubleSpinBox* m_minScale;
    QDoubleSpinBox* m_maxScale;
    QDoubleSpinBox* m_spacing;
    QSpinBox* m_seed;
};

class Heightmap16Dialog : public QDialog {
    Q_OBJECT
public:
    Heightmap16Dialog(Prompts& prompts, float maxHeight, QWidget* parent = nullptr);
    bool load(const QString& path);
    const GreyImage16& image() const { return m_image; }
    HeightMapping mapping() const;

    void accept() override;

private:
    Prompts& m_prompts;
    GreyImage16 m_image;
    QLineEdit* m_path;
    QLabel* m_info;
    QSpinBox* m_rawWidth;
    QSpinBox* m_rawHeight;
    QDoubleSpinBox* m_low;
    QDoubleSpinBox* m_high;
    QCheckBox* m_dem;
    QDoubleSpinBox* m_demScale;
};

} // namespace moraine
