/*
 * Shows the model library as a filtered folder tree, with two outlines of the chosen model and the
 * keys of the selected placed model. Each row carries in Qt::UserRole its position in the
 * library's model list, or -1 for a folder, and choosing, sorting, filtering and itemOf read that
 * role. Choices and key edits go from the widgets' handlers to the document; documentChanged
 * brings its state back to the tree, previews and fields. State coming back is written under
 * signal blockers, or it would return as a new choice or edit. Positions fit only the library that
 * was listed, so a changed one goes through fillModels first.
 */
#include "app/ModelsTab.h"

#include "app/PanelControls.h"
#include "document/Document.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

namespace moraine {

// --- Previews ---------------------------------------------------------------------------------------

ModelPreview::ModelPreview(Document& document, View view, QWidget* parent)
    : QWidget(parent), m_document(document), m_view(view) {
    setAccessibleName(view == Front ? "Front View" : "Side View");
    // The area and the frame just outside it.
    setFixedSize(kSize + 2, kSize + 2);
}

void ModelPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The pen adds one pixel to the rectangle's size, so the frame covers pixels 0 to 97 of the
    // 98-pixel widget. Moving the origin by one then gives DrawOutline the coordinates 0 to 95,
    // and the clip keeps its lines off the frame: a vertex at the model's lowest point maps to row
    // 96, just outside.
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, kSize + 1, kSize + 1);
    p.translate(1, 1);
    p.setClipRect(0, 0, kSize, kSize);
    DrawOutline(p, m_document.chosenModel(), m_view);
}

// Projects the vertices of frame 0 onto one plane and draws the three edges of each triangle.
// Without a model nothing is painted; a model that isn't valid gets the grey area alone.
void ModelPreview::DrawOutline(QPainter& p, const CMd3Model* model, View view) {
    if (!model) return;
    p.fillRect(0, 0, kSize, kSize, QColor(192, 192, 192));
    if (!model->IsValid()) return;
    const float sizeAcross = view == Front ? model->boundsSize.x : model->boundsSize.y;
    // The larger extent sets one scale for both axes, which keeps the proportions. A model 64
    // across and 128 high gets 96 / 128 = 0.75 pixels per unit and fills 48 by 96 pixels, starting
    // from the left edge.
    const float s = std::max(model->boundsSize.z, sizeAcross);
    // A flat or empty model has no extent to scale by: its box stays empty.
    if (!(s > 0.0f) || !std::isfinite(s)) return;
    const float minAcross = view == Front ? model->boundsMin.x : model->boundsMin.y;
    const float scale = float(kSize) / s;
    auto toPixel = [&](const CVector3& v) {
        const float across = (view == Front ? v.x : v.y) - minAcross;
        const float up = v.z - model->boundsMin.z;
        // The front view rounds up, the side view cuts toward zero.
        const float u = across * scale, w = up * scale;
        // With across * scale at 10.2 the front view gives column 11 and the side view column 10.
        const int pu = view == Front ? int(std::ceil(u)) : int(u);
        const int pv = view == Front ? int(std::ceil(w)) : int(w);
        // Widget rows grow downward while Z grows upward, hence the subtraction: the top of a
        // model that fills the height lands on row 0.
        return QPoint(pu, kSize - pv);
    };
    p.setRenderHint(QPainter::Antialiasing, false);
    // A pen of width 0 is cosmetic in Qt: one pixel wide whatever the painter's transform.
    p.setPen(QPen(Qt::black, 0));
    for (const CMd3Surface& surface : model->surfaces) {
        const CMd3Vertex* vertices = surface.FrameVertices(0);
        if (!vertices) continue;
        // An edge shared by two triangles is drawn twice, which doesn't show with an opaque pen
        // and no antialiasing.
        for (const CMd3Triangle& t : surface.triangles) {
            const QPoint a = toPixel(vertices[t.index[0]].Position());
            const QPoint b = toPixel(vertices[t.index[1]].Position());
            const QPoint c = toPixel(vertices[t.index[2]].Position());
            p.drawLine(a, b);
            p.drawLine(b, c);
            p.drawLine(c, a);
        }
    }
}

// --- The tab ---------------------------------------------------------------------------------------

ModelsTab::ModelsTab(Document& document, QWidget* parent) : QWidget(parent), m_document(document) {
    setAccessibleName("Models tab");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    // A game holds hundreds of models: a filter and a tree of their folders.
    m_filter = Named(new QLineEdit(this), "Filter models");
    m_filter->setPlaceholderText("Filter by name");
    m_filter->setClearButtonEnabled(true);
    connect(m_filter, &QLineEdit::textChanged, this, &ModelsTab::setFilter);
    m_list = Named(new QTreeWidget(this), "Models");
    m_list->setHeaderHidden(true);
    m_list->setColumnCount(1);
    // Filter, 3-pixel gap and list add up to 200 pixels: a filter 24 high leaves 173 for the list.
    m_list->setFixedHeight(200 - m_filter->sizeHint().height() - 3);
    m_list->setMinimumWidth(300);
    auto* listColumn = new QVBoxLayout;
    listColumn->setSpacing(3);
    listColumn->addWidget(m_filter);
    listColumn->addWidget(m_list);
    grid->addLayout(listColumn, 0, 0, 1, 2);
    m_front = new ModelPreview(document, ModelPreview::Front, this);
    m_side = new ModelPreview(document, ModelPreview::Side, this);
    grid->addWidget(new QLabel("Front View", this), 1, 0);
    grid->addWidget(new QLabel("Side View", this), 1, 1);
    grid->addWidget(m_front, 2, 0, Qt::AlignLeft);
    grid->addWidget(m_side, 2, 1, Qt::AlignLeft);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);

    // The selected placed model's misc_model keys and height rule.
    m_angle = Named(new QDoubleSpinBox(this), "Angle");
    m_angle->setRange(-360, 360);
    m_angle->setDecimals(1);
    m_angle->setSingleStep(15);
    m_angle->setSuffix(QString::fromUtf8(" \u00b0"));
    m_scale = Named(new QDoubleSpinBox(this), "Scale");
    m_scale->setRange(0.01, 100);
    m_scale->setDecimals(2);
    m_scale->setSingleStep(0.1);
    m_keepHeight = Named(new QCheckBox("Keep its height", this), "Keep its height");
    m_keepHeight->setToolTip("Stay at this height instead of standing on the terrain");
    for (QDoubleSpinBox* box : {m_angle, m_scale}) {
        box->setKeyboardTracking(false); // one change (and one undo step) per finished entry
        // A spin box holds its own line edit, which needs the name too for tools that look at the
        // inner widget.
        if (auto* edit = box->findChild<QLineEdit*>()) edit->setAccessibleName(box->accessibleName());
    }
    auto* angleLabel = new QLabel("Angle :", this);
    angleLabel->setBuddy(m_angle);
    auto* scaleLabel = new QLabel("Scale :", this);
    scaleLabel->setBuddy(m_scale);
    grid->addWidget(angleLabel, 3, 0);
    grid->addWidget(m_angle, 3, 1, Qt::AlignLeft);
    grid->addWidget(scaleLabel, 4, 0);
    grid->addWidget(m_scale, 4, 1, Qt::AlignLeft);
    grid->addWidget(m_keepHeight, 5, 0, 1, 2);
    m_scatter = Named(new QPushButton("Scatter...", this), "Scatter");
    m_scatter->setToolTip("Place the chosen model over the terrain by rules");
    connect(m_scatter, &QPushButton::clicked, this, &ModelsTab::scatterRequested);
    grid->addWidget(m_scatter, 6, 0, 1, 2, Qt::AlignLeft);
    // Each of the three handlers passes changeKeys a function that sets one field, so they share
    // one path to the document.
    connect(m_angle, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { changeKeys([v](CModelKeys& k) { k.angle = float(v); }); });
    connect(m_scale, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { changeKeys([v](CModelKeys& k) { k.scale = float(v); }); });
    connect(m_keepHeight, &QCheckBox::toggled, this,
            [this](bool on) { changeKeys([on](CModelKeys& k) { k.keepHeight = on; }); });

    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // A folder row chooses nothing; the model chosen before stays.
        const int row = item ? item->data(0, Qt::UserRole).toInt() : -1;
        // No current item gives row -1 and goes on to ChooseModel(nullptr); a folder also gives -1
        // but returns before that. The tooltip step has to follow ChooseModel, since choosing is
        // what makes the file be read.
        const auto& models = m_document.models().models;
        if (item && row < 0) return;
        m_document.ChooseModel(row >= 0 && size_t(row) < models.size() ? models[size_t(row)].get() : nullptr);
        // A model's file is read when it is first chosen: one that cannot be read says why here, where
        // its preview stays empty.
        const CMd3Model* chosen = m_document.chosenModel();
        if (item && chosen && chosen->IsRead() && !chosen->IsValid())
            item->setToolTip(0, QString::fromStdString("unreadable: " + chosen->LoadError()));
    });
    // These two come last because they write into the widgets built above.
    fillModels();
    showKeys();
}

// Without a selection the fields show the default keys and are disabled. The blockers matter:
// setValue would emit valueChanged, and an angle of 33.33, shown with one decimal, would be
// written back as 33.3.
void ModelsTab::showKeys() {
    const CPlacedModel* selected = m_document.selectedModel();
    const CModelKeys keys = selected ? selected->keys : CModelKeys();
    const QSignalBlocker blockAngle(m_angle), blockScale(m_scale), blockKeep(m_keepHeight);
    m_angle->setValue(keys.angle);
    m_scale->setValue(keys.scale);
    m_keepHeight->setChecked(keys.keepHeight);
    for (QWidget* w : std::initializer_list<QWidget*>{m_angle, m_scale, m_keepHeight})
        w->setEnabled(selected != nullptr);
}

// Copies the selected model's keys, lets the caller alter the copy and hands the whole set to the
// document. Nothing happens without a selection.
void ModelsTab::changeKeys(const std::function<void(CModelKeys&)>& change) {
    const CPlacedModel* selected = m_document.selectedModel();
    if (!selected) return;
    // Only the field that changed: the others keep their exact values, whatever the boxes round them to.
    CModelKeys keys = selected->keys;
    change(keys);
    m_document.SetSelectedModelKeys(keys);
}

namespace {

// Folders before models; mapobjects (the game's scenery) before every other folder; then by name.
bool ListedBefore(const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    const bool folderA = a->data(0, Qt::UserRole).toInt() < 0, folderB = b->data(0, Qt::UserRole).toInt() < 0;
    if (folderA != folderB) return folderA;
    const QString nameA = a->text(0).toLower(), nameB = b->text(0).toLower();
    // The comparison runs at every level of the tree, so a nested mapobjects folder also leads its
    // siblings. Two folders that both have that name fall through to the plain name order.
    if (folderA && (nameA == "mapobjects") != (nameB == "mapobjects")) return nameA == "mapobjects";
    return nameA < nameB;
}

// Sorts each level after taking its rows out of the parent, then puts them back. The sort is
// stable, so names equal but for case keep the library's order.
void SortChildren(QTreeWidgetItem* parent) {
    QList<QTreeWidgetItem*> children = parent->takeChildren();
    std::stable_sort(children.begin(), children.end(), ListedBefore);
    for (QTreeWidgetItem* child : children)
        SortChildren(child);
    parent->addChildren(children);
}

// The folder path of a row, as the model's name spells it ("mapobjects\\tree").
QString FullName(const QTreeWidgetItem* item) {
    QString name = item->text(0);
    // The walk ends by itself at the top level, where parent() is null.
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        name = p->text(0) + "\\" + name;
    return name;
}

} // namespace

// Rebuilds the tree from the library and then restores the filter and the current row. The paths
// are kept in m_listed for documentChanged to compare with.
void ModelsTab::fillModels() {
    const auto& models = m_document.models().models;
    m_listed.clear();
    for (const auto& model : models)
        m_listed.push_back(model->path);
    // Emptying the list must not reach the selection handler: it would choose null in the
    // document, and the choice looked up further down would be lost.
    const QSignalBlocker block(m_list);
    m_list->clear();
    // Rows under a hidden root, so that the top level sorts as any folder does.
    QTreeWidgetItem root;
    std::map<QString, QTreeWidgetItem*> folders; // by lower-cased path
    for (size_t i = 0; i < models.size(); ++i) {
        // Both kinds of slash split the name and empty parts are dropped. A name with no parts
        // left gets no row, while i still advances, so the other rows keep their right positions.
        const QStringList parts = QString::fromStdString(models[i]->DisplayName())
                                      .split(QRegularExpression("[\\\\/]"), Qt::SkipEmptyParts);
        if (parts.isEmpty()) continue;
        QTreeWidgetItem* parent = &root;
        QString path;
        // The last part is the model itself. "mapobjects\\Tree\\oak" makes the folders keyed
        // "mapobjects/" and "mapobjects/tree/" and a row "oak"; a later "MapObjects/tree/elm"
        // finds the same two folders, which keep the spelling met first.
        for (qsizetype k = 0; k + 1 < parts.size(); ++k) {
            path += parts[k].toLower() + "/";
            // A reference into the map: a missing key is inserted as null, and the assignment
            // below fills that same entry.
            QTreeWidgetItem*& folder = folders[path];
            if (!folder) {
                folder = new QTreeWidgetItem(parent, QStringList{parts[k]});
                folder->setData(0, Qt::UserRole, -1);
                folder->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            }
            parent = folder;
        }
        auto* item = new QTreeWidgetItem(parent, QStringList{parts.back()});
        item->setData(0, Qt::UserRole, int(i));
    }
    SortChildren(&root);
    // root deletes the children it still holds when it goes out of scope, so the rows must be
    // taken out and given to the list.
    m_list->addTopLevelItems(root.takeChildren());
    // The scenery folder open at first.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (m_list->topLevelItem(i)->text(0).compare("mapobjects", Qt::CaseInsensitive) == 0)
            m_list->topLevelItem(i)->setExpanded(true);
    // New rows start out visible, so the text already in the box has to be applied again.
    setFilter(m_filter->text());
    QTreeWidgetItem* current = itemOf(m_document.chosenModel());
    m_list->setCurrentItem(current);
    if (current) m_list->scrollToItem(current);
}

// Walks all rows, hidden ones included, and compares pointers. Null comes back for a model that
// has no row.
QTreeWidgetItem* ModelsTab::itemOf(const CMd3Model* model) const {
    if (!model) return nullptr;
    const auto& models = m_document.models().models;
    for (QTreeWidgetItemIterator it(m_list); *it; ++it) {
        const int row = (*it)->data(0, Qt::UserRole).toInt();
        if (row >= 0 && size_t(row) < models.size() && models[size_t(row)].get() == model) return *it;
    }
    return nullptr;
}

void ModelsTab::setFilter(const QString& text) {
    // Setting the text emits textChanged, which calls this method again; that inner call finds the
    // texts equal, so it goes no deeper.
    if (m_filter->text() != text) m_filter->setText(text);
    // Names are spelled with backslashes; a filter typed with slashes finds them too.
    const QString filter = text.trimmed().replace('/', '\\');
    // Post-order: a folder is shown when one of its rows is.
    std::function<bool(QTreeWidgetItem*)> show = [&](QTreeWidgetItem* item) {
        bool visible = false;
        if (item->data(0, Qt::UserRole).toInt() >= 0) {
            // The whole path is searched, so "tree/o" becomes "tree\\o" and finds
            // "mapobjects\\tree\\oak".
            visible = filter.isEmpty() || FullName(item).contains(filter, Qt::CaseInsensitive);
        } else {
            // show is called before the || so that it isn't skipped once one child is visible:
            // each child must have its own hidden state set.
            for (int i = 0; i < item->childCount(); ++i)
                visible = show(item->child(i)) || visible;
            // Folders are opened for a match but not closed again when the filter is cleared.
            if (!filter.isEmpty() && visible) item->setExpanded(true);
        }
        item->setHidden(!visible);
        return visible;
    };
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        show(m_list->topLevelItem(i));
}

// The list is cleared silently and the document told once, directly.
void ModelsTab::reset() {
    const QSignalBlocker block(m_list);
    m_list->setCurrentItem(nullptr);
    m_list->clearSelection();
    m_document.ChooseModel(nullptr);
}

void ModelsTab::documentChanged(unsigned changes) {
    if (!(changes & kChangeModels)) return;
    const auto& models = m_document.models().models;
    // The library is reloaded as a whole: list it again when it is not the one listed.
    bool same = models.size() == m_listed.size();
    // Paths are compared in order. Rows hold positions and not pointers, so a reload that gives
    // the same paths in the same order leaves them valid.
    for (size_t i = 0; same && i < models.size(); ++i)
        same = models[i]->path == m_listed[i];
    if (!same) fillModels();
    // The choice can be dropped from outside the list; its highlight then goes too, without a
    // second ChooseModel.
    if (!m_document.chosenModel() && m_list->currentItem()) {
        const QSignalBlocker block(m_list);
        m_list->setCurrentItem(nullptr);
    }
    // The previews hold no model of their own: they ask the document for the chosen one when they
    // repaint.
    m_front->update();
    m_side->update();
    showKeys();
}

} // namespace moraine
