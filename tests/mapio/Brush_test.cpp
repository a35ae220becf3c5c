/*
 * Checks how map text becomes brushes, and how brush lists and the ray helpers behave. Small
 * builders write plane lines, wrap them in braces as a brush and wrap brushes in an entity, which
 * CBrushList::ParseEntity then turns into faces, rings and corners to count and compare. Other
 * tests insert bad or repeated lines, use very large coordinates or feed broken text. The order of
 * brushes matters throughout, because parsing and moving both insert at the head of a list.
 */
#include "mapio/Brush.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

using namespace moraine;

namespace {

std::string Point(double x, double y, double z) {
    char text[128];
    std::snprintf(text, sizeof text, "( %.6f %.6f %.6f ) ", x, y, z);
    return text;
}

// The order of the points decides which way the plane faces: the outward normal is (c - a) x (b -
// a). For the first line of BoxBrush that is +x crossed with +z, which gives -y, pointing out of
// the y1 side. Swapping b and c turns the plane round.
std::string Line(const CVector3& a, const CVector3& b, const CVector3& c, const std::string& shader) {
    return Point(a.x, a.y, a.z) + Point(b.x, b.y, b.z) + Point(c.x, c.y, c.z) + shader +
           " 0 0 0 0.5 0.5 0 0 0\r\n";
}

// The six plane lines the exporter writes for an axis-aligned box.
std::string BoxBrush(float x1, float y1, float z1, float x2, float y2, float z2, const std::string& shader) {
    std::string s = "{\r\n";
    s += Line({x1, y1, z1}, {x1, y1, z2}, {x2, y1, z2}, shader);
    s += Line({x2, y1, z1}, {x2, y1, z2}, {x2, y2, z2}, shader);
    s += Line({x2, y2, z1}, {x2, y2, z2}, {x1, y2, z2}, shader);
    s += Line({x1, y2, z1}, {x1, y2, z2}, {x1, y1, z2}, shader);
    s += Line({x1, y1, z2}, {x1, y2, z2}, {x2, y2, z2}, shader);
    s += Line({x1, y1, z1}, {x2, y1, z1}, {x2, y2, z1}, shader);
    return s + "}\r\n";
}

// A terrain brush as exported: top A C B, bottom D E F, then the three sides.
std::string TerrainBrush(const CVector3& a, const CVector3& b, const CVector3& c, float bottom) {
    // The lower corners lie straight below the upper ones, so the three sides are vertical and the
    // bottom is flat even when the top slopes.
    CVector3 d{a.x, a.y, bottom}, e{b.x, b.y, bottom}, f{c.x, c.y, bottom};
    return "{\r\n" + Line(a, c, b, "common/terrain") + Line(d, e, f, "common/caulk") +
           Line(a, d, f, "common/caulk") + Line(d, a, b, "common/caulk") + Line(b, c, f, "common/caulk") +
           "}\r\n";
}

// The opening brace must be the very first character, because ParseEntity refuses text that starts
// with anything else, even a space.
std::string Entity(const std::string& brushes) {
    return "{\r\n\"classname\" \"func_group\"\r\n" + brushes + "}\r\n";
}

TEST(BrushTest, BoxHasSixFacesEightCornersFourPerFace) {
    CBrushList list;
    ASSERT_TRUE(list.ParseEntity(Entity(BoxBrush(-16, -32, 0, 16, 32, 128, "base/wall"))));
    ASSERT_EQ(list.GetCount(), 1);
    const CBrush& brush = **list.begin();
    EXPECT_TRUE(brush.IsValid());
    EXPECT_EQ(brush.GetFaceCount(), 6);
    EXPECT_EQ(brush.GetVertexCount(), 8);
    for (const CBrushFace& face : brush.GetFaces()) {
        EXPECT_EQ(face.GetVertexCount(), 4);
        EXPECT_EQ(face.GetShaderName(), "base/wall");
        // Rings run counter-clockwise seen from outside: their normal agrees with the plane's.
        CVector3 n;
        ASSERT_TRUE(face.ComputeNormal(n));
        // A ring running the wrong way would give a value near -1 here.
        EXPECT_GT(Dot(n, face.GetPlane().normal), 0.999f);
    }
    CVector3 min, max;
    ASSERT_TRUE(brush.GetBounds(min, max));
    EXPECT_EQ(min, CVector3(-16, -32, 0));
    EXPECT_EQ(max, CVector3(16, 32, 128));
}

TEST(BrushTest, TerrainBrushHasTwoTrianglesAndThreeQuads) {
    CBrushList list;
    ASSERT_TRUE(list.ParseEntity(Entity(TerrainBrush({0, 0, 10}, {256, 0, 40}, {256, 256, 25}, -64))));
    ASSERT_EQ(list.GetCount(), 1);
    const CBrush& brush = **list.begin();
    EXPECT_EQ(brush.GetFaceCount(), 5);
    EXPECT_EQ(brush.GetVertexCount(), 6);
    int triangles = 0, quads = 0;
    for (const CBrushFace& face : brush.GetFaces()) {
        // Each comparison adds 0 or 1. Top and bottom are triangles over the same three columns,
        // and each pair of neighbouring columns spans one quad.
        triangles += face.GetVertexCount() == 3;
        quads += face.GetVertexCount() == 4;
    }
    EXPECT_EQ(triangles, 2);
    EXPECT_EQ(quads, 3);
    // Faces keep the order of the plane lines: the walkable top comes first.
    CVector3 n;
    ASSERT_TRUE(brush.GetFaces().front().ComputeNormal(n));
    EXPECT_GT(n.z, 0.5f);
}

TEST(BrushTest, RepeatedLineCountsOnceAndOppositePlanesInvalidate) {
    std::string box = BoxBrush(0, 0, 0, 64, 64, 64, "a");
    std::string repeated = box;
    // Offset 3 is just past the opening brace and its line end, so the new line comes first. It
    // has the same points as the box's own y = 0 line, so seven lines must yield six planes.
    repeated.insert(3, Line({0, 0, 0}, {0, 0, 64}, {64, 0, 64}, "a"));
    CBrushList list;
    ASSERT_TRUE(list.ParseEntity(Entity(repeated)));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ((*list.begin())->GetPlaneCount(), 6);

    std::string opposite = box;
    // The last two points are swapped, which makes the same y = 0 plane face the other way. Two
    // planes back to back enclose nothing, so the brush is dropped while the parse itself still
    // succeeds.
    opposite.insert(3, Line({0, 0, 0}, {64, 0, 64}, {0, 0, 64}, "a"));
    ASSERT_TRUE(list.ParseEntity(Entity(opposite)));
    // The list held one brush from the parse before, so a count of 0 also shows that each parse
    // starts by discarding the old content.
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(BrushTest, VectorsEqualAddsUpTheDistances) {
    EXPECT_TRUE(VectorsEqual({0, 0, 0}, {0.04f, 0, 0}, kBrushEpsilon));
    // An offset of 0.04 on one axis passes, but on two axes it adds up to 0.08 and fails, although
    // the straight-line distance is only about 0.057.
    EXPECT_FALSE(VectorsEqual({0, 0, 0}, {0.04f, 0.04f, 0}, kBrushEpsilon));
    EXPECT_FALSE(VectorsEqual({0, 0, 0}, {0.06f, 0, 0}, kBrushEpsilon));
    CBrush brush;
    int first = brush.AddVertex({1, 2, 3});
    // AddVertex hands back the index of a corner already within the tolerance, which is how planes
    // meeting in one point come to share it.
    EXPECT_EQ(brush.AddVertex({1.03f, 2, 3}), first);
    EXPECT_NE(brush.AddVertex({1.04f, 2.04f, 3}), first);
}

TEST(BrushTest, PatchIsSkippedAndLastShaderWins) {
    // The patch sits where a brush would and has nested braces of its own. The parser must step
    // over all of them to find the two boxes that follow.
    std::string patch =
        "{\r\npatchDef2\r\n{\r\nbase/curve\r\n( 3 3 0 0 0 )\r\n(\r\n( ( 0 0 0 0 0 ) )\r\n)\r\n}\r\n}\r\n";
    std::string mixed = BoxBrush(0, 0, 0, 8, 8, 8, "first");
    size_t last = mixed.rfind("first");
    // Only the sixth plane line, the bottom, gets the new name. The other five still say "first",
    // yet every face must end up with "last".
    mixed.replace(last, 5, "last");
    CBrushList list;
    ASSERT_TRUE(list.ParseEntity(Entity(patch + mixed + BoxBrush(100, 0, 0, 108, 8, 8, "other"))));
    ASSERT_EQ(list.GetCount(), 2);
    // Head insertion: the list runs in reverse file order.
    EXPECT_EQ((*list.begin())->GetFaces().front().GetShaderName(), "other");
    for (const CBrushFace& face : (*std::next(list.begin()))->GetFaces())
        EXPECT_EQ(face.GetShaderName(), "last");
}

// Lines whose points span no plane (on one line, or not numbers) are left out; the brush stands on the rest.
TEST(BrushTest, DegeneratePlaneLinesAreLeftOut) {
    const std::string box = BoxBrush(0, 0, 0, 64, 64, 64, "a");
    // A number of 200 nines is close to 1e200 and fits a double, but the product of two such
    // numbers is near 1e400, beyond the limit of about 1.8e308.
    const std::string huge(200, '9');
    const std::string cases[] = {
        "( 0 0 0 ) ( 1 1 1 ) ( 2 2 2 ) a 0 0 0 0.5 0.5 0 0 0\r\n",
        "( 0 0 0 ) ( 0 0 0 ) ( 0 0 0 ) a 0 0 0 0.5 0.5 0 0 0\r\n",
        // Finite numbers whose cross product is not.
        "( 0 0 0 ) ( 0 " + huge + " 0 ) ( " + huge + " 0 0 ) a 0 0 0\r\n",
    };
    for (const std::string& bad : cases) {
        std::string text = box;
        // The bad line goes in front of the six good ones, so the parser must also find its place
        // again after it. The third case makes that harder by having fewer numbers after the
        // shader name.
        text.insert(3, bad);
        CBrushList list;
        ASSERT_TRUE(list.ParseEntity(Entity(text)));
        ASSERT_EQ(list.GetCount(), 1) << bad;
        EXPECT_EQ((*list.begin())->GetFaceCount(), 6) << bad;
    }
}

TEST(BrushTest, EntityMustStartWithBrace) {
    CBrushList list;
    ASSERT_TRUE(list.ParseEntity(Entity(BoxBrush(0, 0, 0, 8, 8, 8, "a"))));
    EXPECT_FALSE(list.ParseEntity(" {" + BoxBrush(0, 0, 0, 8, 8, 8, "a") + "}"));
    // A refused entity empties the list as well; the brush parsed just before is not kept.
    EXPECT_EQ(list.GetCount(), 0);
}

// Far from the map origin single precision cannot resolve the brush tolerance; the brush must still
// come back whole, with its corners on the integers written.
TEST(BrushTest, TerrainBrushFarFromOriginKeepsItsCorners) {
    CBrushList list;
    // Between 2^21 and 2^22 neighbouring floats are 0.25 apart, wider than the 0.06 that
    // VectorsEqual already treats as different. Corners worked out in floats could therefore fail
    // to merge.
    const float x = 3000000, y = -2500000;
    ASSERT_TRUE(list.ParseEntity(
        Entity(TerrainBrush({x, y, 70000}, {x + 8, y, 70005}, {x + 8, y + 8, 69990}, 60000))));
    ASSERT_EQ(list.GetCount(), 1);
    const CBrush& brush = **list.begin();
    EXPECT_EQ(brush.GetFaceCount(), 5);
    EXPECT_EQ(brush.GetVertexCount(), 6);
    for (const CBrushVertex& v : brush.GetVertices()) {
        EXPECT_EQ(v.position.x, std::round(v.position.x));
        EXPECT_EQ(v.position.y, std::round(v.position.y));
    }
}

// Many-sided brushes as editors make them (cylinders) keep every face and corner: neighbouring sides
// only a degree or two apart stay distinct planes.
TEST(BrushTest, CylinderOfManySidesKeepsEveryCorner) {
    // The sides turn by 45, about 5.6 and 1.8 degrees, so the last case has the planes most easily
    // mistaken for one another.
    for (int sides : {8, 64, 200}) {
        std::string text = "{\r\n";
        for (int i = 0; i < sides; ++i) {
            double a0 = 2 * M_PI * i / sides, a1 = 2 * M_PI * (i + 1) / sides;
            CVector3 p0{float(1000 * std::cos(a0)), float(1000 * std::sin(a0)), 0};
            CVector3 p1{float(1000 * std::cos(a1)), float(1000 * std::sin(a1)), 0};
            // The second point lies straight above the first, which makes the side vertical, and
            // the order of the three makes it face away from the axis.
            text += Line(p0, p0 + CVector3(0, 0, 64), p1, "side");
        }
        text +=
            Line({0, 0, 64}, {0, 1, 64}, {1, 0, 64}, "top") + Line({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "bottom");
        CBrushList list;
        ASSERT_TRUE(list.ParseEntity(Entity(text + "}\r\n")));
        ASSERT_EQ(list.GetCount(), 1) << sides;
        const CBrush& brush = **list.begin();
        EXPECT_EQ(brush.GetFaceCount(), sides + 2);
        // Each side shares its vertical edges with its neighbours, so every edge adds one corner
        // at the top and one at the bottom: 200 sides give 400 corners.
        EXPECT_EQ(brush.GetVertexCount(), 2 * sides);
        int quads = 0, caps = 0;
        for (const CBrushFace& face : brush.GetFaces()) {
            quads += face.GetVertexCount() == 4;
            caps += face.GetVertexCount() == sides;
        }
        EXPECT_EQ(quads, sides == 4 ? sides + 2 : sides);
        EXPECT_EQ(caps, 2);
    }
}

TEST(BrushTest, MalformedTextNeverCrashesOrHangs) {
    // Builds 250 planes that touch a sphere of radius 100 and face outward. u and v are
    // perpendicular to n, so the three points of each line lie in the plane through p. This loads
    // the parser with a brush of far more planes than the boxes have.
    std::string many = "{\r\n";
    for (int i = 0; i < 250; ++i) {
        double a = i * 0.0157, b = i * 0.731;
        CVector3 n{float(std::cos(a) * std::cos(b)), float(std::sin(a) * std::cos(b)), float(std::sin(b))};
        CVector3 p = n * 100, u = Cross(n, {0.3f, 0.5f, 0.8f}), v = Cross(n, u);
        many += Line(p, p + v, p + u, "x");
    }
    many += "}\r\n";
    const std::string cases[] = {
        "{",
        "{{",
        "{ { ( 0 0 0 ) ( 1 0 0 ) ",
        "{ { ( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) a }",
        "{ { ( nan nan nan ) ( 1 0 0 ) ( 0 1 0 ) a ( 0 0 0 ) ( 0 0 0 ) ( 0 0 0 ) b } }",
        "{ { ( 1e999 0 0 ) ( 0 1 0 ) ( 0 0 1 ) a } }",
        Entity(BoxBrush(0, 0, 0, 3e38f, 3e38f, 3e38f, "huge")),
        "{ " + std::string(300, '9') + " { ( " + std::string(300, '9') + " 0 0 ) } }",
        Entity("{ \"unterminated ( 0 0 0 ) }"),
        Entity(many),
        Entity(many + many),
        "{ } } } { { { ( ( ( ) ) ) }",
    };
    auto start = std::chrono::steady_clock::now();
    for (const std::string& text : cases) {
        CBrushList list;
        // The return value is left unchecked, since some cases are refused and others parse. What
        // counts is that any brush left in the list has finite bounds.
        list.ParseEntity(text);
        for (const auto& brush : list) {
            CVector3 min, max;
            ASSERT_TRUE(brush->GetBounds(min, max));
            EXPECT_TRUE(std::isfinite(min.x) && std::isfinite(max.z)) << text.substr(0, 60);
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(BrushTest, ListMovesAndRemovesBrushes) {
    CBrushList a, b;
    ASSERT_TRUE(a.ParseEntity(Entity(BoxBrush(0, 0, 0, 8, 8, 8, "1") + BoxBrush(0, 0, 0, 8, 8, 8, "2") +
                                     BoxBrush(0, 0, 0, 8, 8, 8, "3"))));
    // The plain pointer stays usable across the move because the list hands over the brush itself,
    // not a copy. After RemoveReferenced it serves only as an address to look for.
    const CBrush* middle = std::next(a.begin())->get();
    EXPECT_TRUE(a.Contains(middle));
    EXPECT_EQ(a.MoveAllTo(b), 3);
    EXPECT_EQ(a.GetCount(), 0);
    // Moving head by head reverses the order: b now runs in file order.
    EXPECT_EQ((*b.begin())->GetFaces().front().GetShaderName(), "1");
    EXPECT_EQ(b.RemoveReferenced({middle}), 1);
    EXPECT_FALSE(b.Contains(middle));
    EXPECT_EQ(b.GetCount(), 2);
}

TEST(BrushTest, RayLeavesBoxThroughTheFaceAhead) {
    CVector3 min{-10, -10, -10}, max{10, 10, 10}, point;
    float t = 0;
    ASSERT_TRUE(RayHitsBox(min, max, {0, 0, 0}, {1, 0, 0}, point, t));
    EXPECT_FLOAT_EQ(point.x, 10);
    EXPECT_FLOAT_EQ(t, 10);
    // The ray starts below the box and enters at z = -10, but the point reported is where it
    // leaves, at z = 10, hence 60 units from z = -50.
    ASSERT_TRUE(RayHitsBox(min, max, {0, 0, -50}, {0, 0, 1}, point, t));
    EXPECT_FLOAT_EQ(point.z, 10);
    EXPECT_FLOAT_EQ(t, 60);
    ASSERT_TRUE(RayHitsBox(min, max, {-50, 1, 2}, {1, 0, 0}, point, t));
    EXPECT_FLOAT_EQ(point.x, 10);
    // At y = 20 the ray runs parallel to the box and passes outside its limit of 10.
    EXPECT_FALSE(RayHitsBox(min, max, {-50, 20, 0}, {1, 0, 0}, point, t));
    // Quads are one-sided: a ray entering through the front misses.
    EXPECT_FALSE(
        RayHitsQuad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, -1}, {0, 0, 1}, point, t));
    // The same quad and the same column, now travelled downward from z = 1, which counts as a hit.
    EXPECT_TRUE(
        RayHitsQuad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 1}, {0, 0, -1}, point, t));
}

} // namespace
